// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { connectorFailedText } from "../api/api";
import { useUiStore } from "../store/ui_store";
import { render } from "../test/render";
import { ConnectionNotice } from "./ConnectionNotice";

describe("the connection notice", () => {
  it("says that the connector failed while the back end is unreachable, and not after", () => {
    act(() =>
      useUiStore.setState({
        wsConnectionStatus: "connecting",
        connectorError: connectorFailedText,
      }),
    );
    const view = render(<ConnectionNotice />);
    expect(view.container.textContent).toContain(connectorFailedText);
    act(() => useUiStore.setState({ wsConnectionStatus: "connected" }));
    expect(view.container.textContent).toBe("");
    // No dialog was queued to appear once the connection works.
    expect(useUiStore.getState().activeDialog).toBe(useUiStore.getInitialState().activeDialog);
    view.unmount();
  });
});
