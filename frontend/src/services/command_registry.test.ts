import { describe, expect, it, vi } from "vitest";
import type { CommandEntry } from "../entities/command";
import * as r from "./command_registry";

const entry = (id: string, name: string, showInPalette = true): CommandEntry => ({
  id,
  name,
  action: vi.fn(),
  showInPalette,
});

function runner() {
  return {
    openSession: vi.fn(),
    closeSession: vi.fn(),
    runExtensionCommand: vi.fn(),
    alert: vi.fn(),
    reloadPage: vi.fn(),
  };
}

const names = (s: r.CommandState) => s.palette.map((c) => c.name);

describe("command registry", () => {
  it("lists only palette commands, in registration order, and hides and shows them", () => {
    let s = r.emptyCommandState;
    s = r.registerCommand(s, entry("a", "Alpha"));
    s = r.registerCommand(s, entry("b", "Beta", false));
    s = r.registerCommand(s, entry("c", "Gamma"));
    expect(names(s)).toEqual(["Alpha", "Gamma"]);
    s = r.setShownInPalette(s, "a", false);
    s = r.setShownInPalette(s, "b", true);
    expect(names(s)).toEqual(["Gamma", "Beta"]);
    s = r.removeCommand(s, "b");
    expect(names(s)).toEqual(["Gamma"]);
  });

  it("keeps exactly one connect command per connection when the list arrives twice", () => {
    const connections = [
      { id: "c1", name: "Local" },
      { id: "c2", name: "Prod" },
    ];
    let s = r.registerCommand(r.emptyCommandState, entry("x", "Settings"));
    s = r.setConnectCommands(s, connections);
    s = r.setConnectCommands(s, connections);
    expect(names(s)).toEqual(["Settings", "Connect to Local", "Connect to Prod"]);
  });

  it("swaps the connect command of a connected connection for a disconnect command", () => {
    let s = r.setConnectCommands(r.emptyCommandState, [
      { id: "c1", name: "Local" },
      { id: "c2", name: "Prod" },
    ]);
    s = r.addSessionCommands(s, { sessionId: "s1", connectionId: "c1", sessionName: "Local" });
    expect(names(s)).toEqual(["Connect to Prod", "Disconnect from Local"]);
    s = r.removeSessionCommands(s, "s1");
    expect(names(s)).toEqual(["Connect to Prod"]);
  });

  it("runs palette records by kind; a generic one by the first entry of the same name", () => {
    const first = entry("n1", "New document");
    const second = entry("n2", "New document", false);
    let s = r.registerCommand(r.emptyCommandState, first);
    s = r.registerCommand(s, second);
    s = r.setConnectCommands(s, [{ id: "c1", name: "Local" }]);
    s = r.addSessionCommands(s, { sessionId: "s9", connectionId: "c2", sessionName: "Other" });
    const run = runner();
    for (const c of s.palette) r.runCommandRecord(s, c, run);
    expect(first.action).toHaveBeenCalledTimes(1);
    expect(second.action).not.toHaveBeenCalled();
    expect(run.openSession).toHaveBeenCalledWith("c1");
    expect(run.closeSession).toHaveBeenCalledWith("s9");
  });

  it.each([
    ["n2", 1, 0],
    ["missing", 0, 0],
    // Without its command the table refresh does nothing: a page reload would lose the work.
    [r.refreshTableContentsId, 0, 0],
  ])("running %s by id runs %d actions and reloads %d times", (id, actions, reloads) => {
    const e = entry("n2", "Second", false);
    const s = r.registerCommand(r.emptyCommandState, e);
    const run = runner();
    r.runCommandById(s, id, run);
    expect(e.action).toHaveBeenCalledTimes(actions);
    expect(run.reloadPage).toHaveBeenCalledTimes(reloads);
    expect(run.alert).toHaveBeenCalledTimes(reloads);
  });
});
