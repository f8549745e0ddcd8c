import type { Api } from "../api/api";

// The page's one API object, created at boot. Services reach the back end through it.

let instance: Api | null = null;

export function setApi(api: Api): void {
  instance = api;
}

export function getApi(): Api {
  if (!instance) throw new Error("api used before boot");
  return instance;
}

export function hasApi(): boolean {
  return instance !== null;
}
