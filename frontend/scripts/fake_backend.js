// A stand-in back end for looking at the client without `talu`: injected into the page as the
// global `ipc` (the IPC bridge the client supports), it answers the start-up requests from
// memory. Used by the screenshot script only; the end-to-end tests drive the real back end.
(() => {
  const keymap = `[
  { command: "activate-next-tab", key: ["Ctrl+tab", "ctrl+pagedown"], platform: "desktop" },
  { command: "activate-prev-tab", key: ["Ctrl+shift+tab", "ctrl+pageup"], platform: "desktop" },
  { command: "undo", key: "cmdOrCtrl+z" },
  { command: "redo", key: "shift+cmdOrCtrl+z" },
  { command: "toggle-sidebar", key: "cmdOrCtrl+b" },
  { command: "new-connection", key: "cmdOrCtrl+n" },
  { command: "show-help-index", key: "F1" },
  { command: "open-settings", key: "F2" },
  { command: "new-query-without-session", key: "F4" },
  { command: "split-active-pane-vertically", key: "Ctrl+v" },
  { command: "split-active-pane-horizontally", key: "Ctrl+h" },
  { command: "edit-key-bindings", key: "Ctrl+k" },
  { command: "close-active-tab", key: "Ctrl+w" },
  { command: "quit", key: "Ctrl+q" },
]`;
  const mime = `{ mimes: [ { mode: "json5", extensions: ["json5"] }, { mode: "sql", extensions: ["sql"] } ] }`;
  const state = window.__fakeBackend ?? {};
  let userConfig = {
    theme: state.theme ?? "light",
    showLineNumbers: true,
    enableVimMode: false,
    defaultExportDirectory: "/home/user",
    useNativeMenus: false,
    extra: { leftSidebarWidth: 228, showWelcomeScreen: true, leftSidebarVisible: true },
  };
  const connections = state.connections ?? [];
  let receive = () => {};
  const answer = (msg, fields) =>
    setTimeout(() =>
      receive(JSON.stringify({ sourceMessageId: msg.messageId, success: true, ...fields })),
    );
  const handlers = {
    CSHandShakeMsg: () => ({
      messageType: "SCHandShakeResponse",
      workspaceInfo: {
        gitCommit: "",
        buildDate: "",
        configDirectory: "/home/user/.config/orvo",
        logFilePath: "",
        favoriteFolders: null,
        userHomeDirectory: "/home/user",
        versionInfo: { version: "0.1.0" },
        workspaceId: "fake-workspace",
        operatingSystem: "windows",
      },
    }),
    CSGetUserConfigMsg: () => ({ messageType: "SCUserConfigResult", userConfig }),
    CSSaveUserConfigMsg: (m) => {
      userConfig = m.userConfig;
      return { messageType: "SCSaveUserConfigResult" };
    },
    CSOpenStaticFileMsg: (m) => ({
      messageType: "SCOpenStaticFileResult",
      filePath: m.filePath,
      fileContents: m.filePath.endsWith("keymap.json5") ? keymap : mime,
    }),
    CSGetStaticFileInfoMsg: (m) => ({
      messageType: "SCStaticFileInfo",
      filePath: m.filePath,
      fileInfo: { size: 100 },
    }),
    CSGetConnectionsMsg: () => ({
      messageType: "SCGetConnectionsResult",
      connections,
      resourceGroups: [],
    }),
    CSGetSessionsMsg: () => ({ messageType: "SCSessionListMsg", sessionInfo: [] }),
    CSGetExtensionListMsg: () => ({ messageType: "SCGetExtensionListResult", extensions: [] }),
  };
  window.ipc = {
    onMessage(fn) {
      receive = fn;
    },
    send(text) {
      const msg = JSON.parse(text);
      const handler = handlers[msg.type];
      answer(msg, handler ? handler(msg) : { messageType: "BaseServerMessage" });
    },
    send2() {},
  };
})();
