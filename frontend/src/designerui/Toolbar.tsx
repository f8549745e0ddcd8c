import type { ReactNode } from "react";

export function Toolbar({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <div role="toolbar" aria-label={label} className="dui-toolbar">
      {children}
    </div>
  );
}

export function ToolbarSpacer() {
  return <span className="dui-toolbar__spacer" />;
}
