import type { WorkspaceActionMessage } from "../api/protocol";
import { DialogId } from "../store/ui_store";
import type { UpdateRelease } from "../store/update_store";
import { useUpdateStore } from "../store/update_store";
import { getApi } from "./api_instance";
import { closeDialog, notify, showDialog } from "./ui_actions";

// The client's side of the self-update: announcements of a new release, the user's request to
// install it, and the notices at its end.

export const updateFinishedText =
  "Auto update finished succesfully. Restart Talu to use the new version.";
export const updateFailedPrefix = "The update failed: ";

/** The release record of an "UpdateAvailable" action, with `size` added (0 when missing). */
export function releaseOf(data: Record<string, unknown> | null): UpdateRelease {
  const release = data?.release;
  const record = release && typeof release === "object" ? (release as Record<string, unknown>) : {};
  const size = typeof data?.size === "number" ? data.size : 0;
  return { ...record, size };
}

export function onWorkspaceAction(msg: WorkspaceActionMessage): void {
  const action = msg.action as WorkspaceActionMessage["action"] | undefined;
  switch (action?.actionName) {
    case "UpdateAvailable":
      useUpdateStore.setState({ release: releaseOf(action.data) });
      break;
    case "SelfUpdateFinished":
      notify(updateFinishedText, "info");
      break;
    case "SelfUpdateFailed": {
      const error = action.data?.errorMessage;
      notify(updateFailedPrefix + (typeof error === "string" ? error : "unknown error"), "error");
      break;
    }
    default:
      break;
  }
}

export function showUpdateInfo(): void {
  showDialog(DialogId.UpdateInfo);
}

/** "Update" in the dialog: forget the announcement, ask the back end, close the dialog. */
export function startSelfUpdate(): void {
  useUpdateStore.setState({ release: null });
  getApi().post("CSSelfUpdate");
  closeDialog();
}
