import { describe, expect, it, vi } from "vitest";
import type { ConnectionStatus, ConnectorType } from "./connector";
import type { ServerMessage } from "./messages";
import {
  Api,
  connectionLostText,
  connectorCatchText,
  defaultReplyTimeoutMs,
  noReplyText,
  unknownFailureText,
  workspaceMismatchText,
} from "./api";
import { isLoadingRows, largeResultMinChars } from "./large_result";
import { newUuid } from "./uuid";
import { FakeConnector } from "../test/fake_connector";

async function setup(type: ConnectorType = "websockets") {
  const hooks = {
    onStatus: vi.fn<(s: ConnectionStatus) => void>(),
    alert: vi.fn<(m: string) => void>(),
    reload: vi.fn(),
    showAbout: vi.fn(),
    onMenuItem: vi.fn<(id: number) => void>(),
    routePush: vi.fn<(m: ServerMessage) => void>(),
  };
  const api = new Api(hooks);
  const connector = new FakeConnector();
  // What the connector would report of its link (the WebSocket connector's status callback).
  let status: (s: ConnectionStatus) => void = () => {};
  await api.init(type, (onStatus) => {
    status = onStatus;
    return connector;
  });
  return { api, hooks, connector, status: (s: ConnectionStatus) => status(s) };
}

describe("request tracking", () => {
  it("resolves a request with its first reply and routes a second one by type", async () => {
    const { api, hooks, connector } = await setup();
    const pending = api.getUserConfig();
    const id = connector.lastId();
    const userConfig = { theme: "dark" };
    connector.push({ messageType: "SCUserConfigResult", sourceMessageId: id, userConfig });
    connector.push({ messageType: "SCServerInfoMsg", sourceMessageId: id });
    await expect(pending).resolves.toEqual(userConfig);
    expect(hooks.routePush).toHaveBeenCalledTimes(1);
    expect(hooks.routePush.mock.calls[0]![0].messageType).toBe("SCServerInfoMsg");
    expect(api.pendingCount).toBe(0);
  });

  it("rejects with the error text of a failed reply", async () => {
    const { api, connector } = await setup();
    const pending = api.openStaticFile("x");
    connector.push({ sourceMessageId: connector.lastId(), success: false, errorMessage: "nope" });
    await expect(pending).rejects.toThrow("nope");
  });

  it("never hands a push with an empty source id to a request sent with an empty id", async () => {
    const { api, hooks, connector } = await setup();
    void api.sendRaw(JSON.stringify({ type: "CSGetSessionsMsg", messageId: "" }));
    connector.push({ messageType: "SCQueryResult", sourceMessageId: "" });
    expect(hooks.routePush).toHaveBeenCalledTimes(1);
    expect(api.pendingCount).toBe(0);
  });

  it("fails a request that gets no reply in time, and one whose connection is lost", async () => {
    vi.useFakeTimers();
    try {
      const { api, status } = await setup();
      const extensions = api.getExtensionList();
      const late = expect(extensions).rejects.toThrow(
        noReplyText("CSGetExtensionListMsg", defaultReplyTimeoutMs),
      );
      const save = api.sendRaw(JSON.stringify({ type: "CSSaveTableChangesMsg", messageId: "m-s" }));
      vi.advanceTimersByTime(defaultReplyTimeoutMs);
      await late;
      // Slow work has longer; a lost connection ends the wait at once.
      expect(api.pendingCount).toBe(1);
      status("disconnected");
      await expect(save).rejects.toThrow(connectionLostText);
      expect(api.pendingCount).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reports the failure of a message answered only when it fails, and nothing else", async () => {
    vi.useFakeTimers();
    try {
      const { api, connector, status, hooks } = await setup();
      const routePush = hooks.routePush;
      const post = () => {
        const onFailure = vi.fn<(error: string) => void>();
        api.postReportingFailure("CSSaveResourceGroupsMsg", { resourceGroups: [] }, onFailure);
        return { onFailure, id: connector.lastId() };
      };
      const failed = post();
      const bare = post();
      const done = post();
      expect(connector.sent.map((m) => m.type)).toEqual(
        Array(3).fill("CSSaveResourceGroupsMsg") as string[],
      );
      connector.push({
        messageType: "BaseServerMessage",
        sourceMessageId: failed.id,
        success: false,
        errorMessage: "no space left on device",
      });
      connector.push({
        messageType: "BaseServerMessage",
        sourceMessageId: bare.id,
        success: false,
      });
      expect(failed.onFailure).toHaveBeenCalledWith("no space left on device");
      expect(bare.onFailure).toHaveBeenCalledWith(unknownFailureText);
      expect(routePush).not.toHaveBeenCalled();
      // No answer in the reply time: done. An answer after that is an ordinary push.
      vi.advanceTimersByTime(defaultReplyTimeoutMs);
      connector.push({
        messageType: "BaseServerMessage",
        sourceMessageId: done.id,
        success: false,
      });
      expect(done.onFailure).not.toHaveBeenCalled();
      expect(routePush).toHaveBeenCalledTimes(1);
      // A lost connection leaves the outcome unknown, and says so.
      const unknown = post();
      status("disconnected");
      expect(unknown.onFailure).toHaveBeenCalledWith(connectionLostText);
      expect(done.onFailure).not.toHaveBeenCalled();
      expect(failed.onFailure).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("uses the raw message's own id", async () => {
    const { api, connector } = await setup();
    const pending = api.sendRaw(JSON.stringify({ type: "CSGetSessionsMsg", messageId: "m-1" }));
    connector.push({ messageType: "SCSessionListMsg", sourceMessageId: "m-1", success: false });
    await expect(pending).resolves.toMatchObject({ messageType: "SCSessionListMsg" });
  });

  it("gives every message a new version-4 id", async () => {
    const { api, connector } = await setup();
    api.post("CSOpenDataDirectory");
    api.post("CSOpenDataDirectory");
    const [a, b] = connector.sent.map((m) => String(m.messageId));
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a).not.toBe(b);
  });
});

describe("routing", () => {
  it.each([
    [{ messageType: "show_about_dialog" }, "showAbout"],
    [{ messageType: "desktop:menuItem", data: { menuItemId: 11 } }, "onMenuItem"],
    [{ messageType: "SCFileDropped" }, "routePush"],
  ] as const)("%j goes to %s", async (msg, hook) => {
    const { hooks, connector } = await setup();
    connector.push(msg);
    expect(hooks[hook]).toHaveBeenCalledTimes(1);
    if (hook === "onMenuItem") expect(hooks.onMenuItem).toHaveBeenCalledWith(11);
  });

  it("hands window messages to the listener only", async () => {
    const { api, hooks, connector } = await setup();
    const listener = vi.fn();
    api.shellListener = listener;
    connector.push({ messageType: "ShellMessage" });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(hooks.routePush).not.toHaveBeenCalled();
  });

  it("routes a large query result with its first rows; the rest follow", async () => {
    const { hooks, connector } = await setup();
    const rows = Array.from({ length: 3000 }, (_, i) => ({ row: [String(i), "x".repeat(400)] }));
    const set = { columns: ["a", "b"], columnTypes: null, data: rows, rowsAffected: 0 };
    const text = JSON.stringify({
      messageType: "SCQueryResult",
      sourceMessageId: "",
      success: true,
      data: { queryId: "q", resultSet: [set] },
    });
    expect(text.length).toBeGreaterThan(largeResultMinChars);
    connector.receive(text);
    expect(hooks.routePush).toHaveBeenCalledTimes(1);
    const shown = hooks.routePush.mock.calls[0]![0].data as { resultSet: { data: unknown[] }[] };
    const list = shown.resultSet[0]!.data;
    expect(list.length).toBeGreaterThan(0);
    await vi.waitFor(() => expect(isLoadingRows(list)).toBe(false));
    expect(shown).toEqual(JSON.parse(text).data);
    expect(hooks.alert).not.toHaveBeenCalled();
  });

  it("alerts on text that is not JSON and keeps going", async () => {
    const { hooks, connector } = await setup();
    connector.receive("{not json");
    expect(hooks.alert.mock.calls[0]![0]).toContain(connectorCatchText);
    connector.push({ messageType: "X" });
    expect(hooks.routePush).toHaveBeenCalledTimes(1);
  });
});

describe("workspace check", () => {
  async function handshakeWith(api: Api, connector: FakeConnector, workspaceId: string) {
    const p = api.handshake();
    connector.push({
      messageType: "SCHandShakeResponse",
      sourceMessageId: connector.lastId(),
      workspaceInfo: { workspaceId },
    });
    await p;
  }

  it.each([
    ["websockets", "w1", 0, 0],
    ["websockets", "w2", 1, 0],
    ["desktop", "w2", 0, 1],
    ["ipc", "w2", 0, 1],
  ] as const)(
    "%s connector, second id %s: %d reloads, %d alerts",
    async (type, second, reloads, alerts) => {
      const { api, hooks, connector } = await setup(type);
      await handshakeWith(api, connector, "w1");
      await handshakeWith(api, connector, second);
      expect(hooks.reload).toHaveBeenCalledTimes(reloads);
      expect(hooks.alert.mock.calls.filter((c) => c[0] === workspaceMismatchText)).toHaveLength(
        alerts,
      );
      expect(api.workspaceId).toBe("w1");
    },
  );

  it("sends a handshake each time the socket connects", async () => {
    const hooks = {
      onStatus: vi.fn(),
      alert: vi.fn(),
      reload: vi.fn(),
      showAbout: vi.fn(),
      onMenuItem: vi.fn(),
      routePush: vi.fn(),
    };
    const api = new Api(hooks);
    const connector = new FakeConnector();
    let report: (s: ConnectionStatus) => void = () => {};
    await api.init("websockets", (onStatus) => {
      report = onStatus;
      return connector;
    });
    report("connected");
    report("disconnected");
    report("connected");
    expect(connector.sent.map((m) => m.type)).toEqual(["CSHandShakeMsg", "CSHandShakeMsg"]);
    expect(hooks.onStatus.mock.calls.map((c) => c[0])).toEqual([
      "connected",
      "disconnected",
      "connected",
    ]);
  });
});

describe("window commands", () => {
  it.each([
    ["websockets", 0],
    ["desktop", 1],
    ["ipc", 1],
  ] as const)("the %s connector carries %d of them", async (type, count) => {
    const { api, connector } = await setup(type);
    api.sendShellMessage("setupMenu", { items: "[]" });
    expect(connector.commands).toHaveLength(count);
    if (count)
      expect(JSON.parse(connector.commands[0]!)).toEqual({
        type: "setupMenu",
        data: { items: "[]" },
      });
  });
});

describe("connector start", () => {
  it("alerts when the connector cannot start", async () => {
    const hooks = {
      onStatus: vi.fn(),
      alert: vi.fn(),
      reload: vi.fn(),
      showAbout: vi.fn(),
      onMenuItem: vi.fn(),
      routePush: vi.fn(),
    };
    const api = new Api(hooks);
    await api.init("websockets", () => ({
      init: () => Promise.reject(new Error("down")),
      send: () => {},
      send2: () => {},
    }));
    expect(hooks.alert).toHaveBeenCalledWith(
      "Cannot establish websocket connection. Check backend process and network connection.",
    );
  });
});

describe("ids", () => {
  it("fills the version and variant digits", () => {
    expect(newUuid(() => 15)).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(newUuid(() => 0)).toBe("00000000-0000-4000-8000-000000000000");
  });
});
