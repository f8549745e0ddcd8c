import type { BrowserContext, LaunchOptions } from "playwright-core";

export declare const chromiumPath: string;
export declare function launchChromium(
  options?: LaunchOptions & { deviceScaleFactor?: number },
): Promise<{ context: BrowserContext; close: () => Promise<void> }>;
