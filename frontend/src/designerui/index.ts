// The client's own widget kit. It knows nothing of the protocol or the client store.
export * from "./Button";
export * from "./DataGrid";
export * from "./Dialog";
export * from "./Menu";
export * from "./Notification";
export * from "./Panel";
export * from "./Resizer";
export * from "./Select";
export * from "./SplitView";
export * from "./StatusBar";
export * from "./Switch";
export * from "./TextInput";
export * from "./Toolbar";
export * from "./TreeView";
export * from "./icons";
