// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResourceGroup } from "../api/messages";
import { useConnectionStore } from "../store/connection_store";
import { DialogId, useUiStore } from "../store/ui_store";
import { FakeConnector, installApi } from "../test/fake_connector";
import {
  createGroup,
  deleteGroup,
  groupsNotSavedText,
  newGroupName,
  renameGroup,
} from "./connection_actions";
import { whenConnectionsLoaded } from "./sessions";

const saved: ResourceGroup[] = [
  { id: "g1", name: "Prod", parentId: "" },
  { id: "g2", name: "EU", parentId: "g1" },
];

// Each group change, and the group list it shows before the back end has answered.
const changes: [string, () => Promise<void> | void, (groups: ResourceGroup[]) => void][] = [
  [
    "create",
    () => createGroup("g1"),
    (groups) => expect(groups.at(-1)).toMatchObject({ name: newGroupName, parentId: "g1" }),
  ],
  ["rename", () => renameGroup("g2"), (groups) => expect(groups[1]!.name).toBe("Renamed")],
  ["delete", () => deleteGroup("g2"), (groups) => expect(groups).toEqual([saved[0]])],
];

describe("saving resource groups", () => {
  let connector: FakeConnector;
  beforeEach(async () => {
    connector = new FakeConnector();
    await installApi(connector);
    useConnectionStore.setState({ connections: [], resourceGroups: saved });
    useUiStore.setState({ activeDialog: DialogId.None, dialogOptions: {} });
    vi.spyOn(window, "prompt").mockReturnValue("Renamed");
    vi.spyOn(window, "confirm").mockReturnValue(true);
  });
  afterEach(() => vi.restoreAllMocks());

  it.each(changes)("shows a %s the back end saved", async (_name, change, shown) => {
    await change();
    expect(connector.last()).toMatchObject({
      type: "CSSaveResourceGroupsMsg",
      resourceGroups: useConnectionStore.getState().resourceGroups,
    });
    shown(useConnectionStore.getState().resourceGroups);
    expect(useUiStore.getState().activeDialog).toBe(DialogId.None);
  });

  it.each(changes)(
    "shows the error of a %s the back end could not save, and the groups it kept",
    async (_name, change) => {
      await change();
      connector.reply({
        messageType: "BaseServerMessage",
        success: false,
        errorMessage: "no space left on device",
      });
      expect(useUiStore.getState().dialogOptions).toEqual({
        CAPTION: "Error",
        MESSAGE: groupsNotSavedText("no space left on device"),
      });
      expect(connector.last().type).toBe("CSGetConnectionsMsg");
      connector.reply({ messageType: "SCGetConnectionsResult", resourceGroups: saved });
      await whenConnectionsLoaded();
      expect(useConnectionStore.getState().resourceGroups).toEqual(saved);
    },
  );
});
