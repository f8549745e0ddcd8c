import { useEffect } from "react";
import { Button, Dialog } from "../designerui";
import { copyText } from "../services/clipboard";
import { closeDialog } from "../services/ui_actions";
import { DialogId, useUiStore } from "../store/ui_store";
import { startSelfUpdate } from "../services/updates";
import { useUpdateStore } from "../store/update_store";
import { buildFlags, buildMode, clientVersion } from "../utils/build_info";
import { sizeText } from "../utils/size_text";

/** The one active dialog; Escape closes it. */
export function DialogHost() {
  const id = useUiStore((s) => s.activeDialog);
  const options = useUiStore((s) => s.dialogOptions);

  useEffect(() => {
    if (id === DialogId.None) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeDialog();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [id]);

  switch (id) {
    case DialogId.Alert:
      return (
        <Dialog
          caption={options.CAPTION || "Talu"}
          width={400}
          onClose={closeDialog}
          footer={
            <Button variant="primary" onClick={closeDialog} data-autofocus>
              OK
            </Button>
          }
        >
          <p className="alert-dialog__message">{options.MESSAGE}</p>
        </Dialog>
      );
    case DialogId.Text:
      return (
        <Dialog
          caption={options.CAPTION || "Talu"}
          width={560}
          onClose={closeDialog}
          footer={
            <>
              <Button onClick={() => void copyText(options.MESSAGE ?? "")}>Copy</Button>
              <Button variant="primary" onClick={closeDialog} data-autofocus>
                OK
              </Button>
            </>
          }
        >
          <pre className="text-dialog__text" data-text-box>
            {options.MESSAGE}
          </pre>
        </Dialog>
      );
    case DialogId.About:
      return <AboutDialog />;
    case DialogId.UpdateInfo:
      return <UpdateInfoDialog />;
    default:
      return null;
  }
}

function AboutDialog() {
  const versionInfo = useUiStore((s) => s.workspaceInfo?.versionInfo);
  const version = versionInfo?.version || clientVersion;
  return (
    <Dialog
      caption="About"
      width={460}
      height={300}
      onClose={closeDialog}
      footer={
        <Button onClick={closeDialog} data-autofocus>
          Close
        </Button>
      }
    >
      <div className="about">
        <img
          className="about__image"
          src="app_assets/images/talu-128.png"
          alt=""
          width={96}
          height={96}
        />
        <div>
          <div className="about__title">Talu</div>
          <div className="about__version">{"Version: " + version}</div>
          {buildMode === "development" ? (
            <pre className="about__flags">{JSON.stringify(buildFlags, null, 1)}</pre>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}

function UpdateInfoDialog() {
  const running = useUiStore((s) => s.workspaceInfo?.versionInfo?.version ?? "");
  const release = useUpdateStore((s) => s.release);
  return (
    <Dialog
      caption="Update Available"
      width={400}
      height={230}
      onClose={closeDialog}
      footer={
        <>
          <Button variant="primary" onClick={startSelfUpdate} data-autofocus>
            Update
          </Button>
          <Button onClick={closeDialog}>Close</Button>
        </>
      }
    >
      <div className="update-dialog">
        <p>There is a new version of Talu is available.</p>
        <p>{"Your version is: " + running}</p>
        <p>{"Version available: " + (release?.version ?? "")}</p>
        <p>{"Size: " + sizeText(release?.size ?? 0)}</p>
      </div>
    </Dialog>
  );
}
