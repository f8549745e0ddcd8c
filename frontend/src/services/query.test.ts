import { beforeEach, describe, expect, it } from "vitest";
import { ofKind } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useConnectionStore } from "../store/connection_store";
import { findDocument, useLayoutStore } from "../store/layout_store";
import { useUiStore } from "../store/ui_store";
import { openNewQuery } from "./documents";
import { cancelErrorPrefix, cancelQuery, rebindSession, runQuery, startQueries } from "./query";
import { FakeConnector, installApi } from "../test/fake_connector";

// Running and cancelling against a stand-in connector that records what the page sends.

let connector: FakeConnector;
const alerts: string[] = [];
const flush = () => new Promise((r) => setTimeout(r, 0));

startQueries();

beforeEach(async () => {
  alerts.length = 0;
  connector = new FakeConnector();
  await installApi(connector, (m) => alerts.push(m));
  useUiStore.setState({ activeDialog: 0, dialogOptions: {} });
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  useConnectionStore.setState({
    sessions: [
      {
        sessionId: "s1",
        connectionId: "c1",
        sessionName: "One",
        databaseType: "sqlite",
        color: "",
      },
      {
        sessionId: "s2",
        connectionId: "c2",
        sessionName: "Two",
        databaseType: "postgres",
        color: "#0a0",
      },
    ],
  });
  openNewQuery("s1");
});

const docId = () => useLayoutStore.getState().documents[0]!.id;
const doc = () => ofKind(findDocument(docId()), DocumentType.Query)!;
const result = { executionTime: 3, resultSet: [], errorPosition: 0 };

async function started(queryId: string, text: string): Promise<void> {
  const run = runQuery(docId(), text);
  expect(doc().state).toBe("loading");
  expect(connector.last()).toMatchObject({ type: "CSRunQueryMsg", sessionId: "s1", query: text });
  connector.reply({ messageType: "SCRunQueryResponse", queryId });
  await run;
}

describe("running a query", () => {
  it.each([
    ["select 1; select 2"],
    // "Run Selected" with nothing selected sends the empty text as it is.
    [""],
  ])("sends %j and takes the result of its query id", async (text) => {
    await started("q1", text);
    expect(doc().queryId).toBe("q1");
    connector.push({ messageType: "SCQueryResult", queryId: "q1", data: result });
    expect(doc()).toMatchObject({ state: "normal", queryResult: result, errorPosition: -1 });
  });

  it("records a failure with its position and clears it on the next run", async () => {
    await started("q1", "select * fron t");
    connector.push({
      messageType: "SCQueryResult",
      queryId: "q1",
      success: false,
      errorMessage: 'near "fron": syntax error',
      data: { ...result, errorPosition: 15 },
    });
    expect(doc()).toMatchObject({
      state: "error",
      errorMessage: 'near "fron": syntax error',
      errorPosition: 15,
    });
    const rerun = runQuery(docId(), "select 1");
    expect(doc()).toMatchObject({ state: "loading", errorMessage: "", errorPosition: -1 });
    connector.reply({ messageType: "SCRunQueryResponse", queryId: "q2" });
    await rerun;
  });

  it("takes a result that overtook the acknowledgement of its run", async () => {
    const run = runQuery(docId(), "select 1");
    const id = String(connector.last().messageId);
    connector.push({ messageType: "SCQueryResult", queryId: "q9", data: result });
    connector.receive(
      JSON.stringify({
        messageType: "SCRunQueryResponse",
        sourceMessageId: id,
        success: true,
        queryId: "q9",
      }),
    );
    await run;
    expect(doc()).toMatchObject({ state: "normal", queryResult: result });
  });

  it("shows why a run on a closed session did not start", async () => {
    await started("", "select 1");
    expect(doc().state).toBe("error");
    expect(String(doc().errorMessage)).toContain("session is closed");
  });

  it("drops the result of a query that a new run superseded", async () => {
    await started("q1", "select 1");
    await started("q2", "select 2");
    connector.push({ messageType: "SCQueryResult", queryId: "q1", data: result });
    expect(alerts).toEqual([]);
    expect(doc()).toMatchObject({ state: "loading", queryId: "q2" });
  });

  // The back end sends every message to every page: the result of another page's query is
  // none of this page's business and must not raise an alert here.
  it("drops the result of a query another page started, without an alert", () => {
    connector.push({ messageType: "SCQueryResult", queryId: "nobody", data: result });
    expect(alerts).toEqual([]);
  });
});

describe("cancelling", () => {
  it("goes back to normal at once and sends the document's query id", async () => {
    await started("q1", "select 1");
    const cancel = cancelQuery(docId());
    expect(doc().state).toBe("normal");
    expect(connector.last()).toMatchObject({
      type: "CSCancelQueryMsg",
      sessionId: "s1",
      queryId: "q1",
    });
    connector.reply({ messageType: "SCCancelQueryResponse", queryId: "q1" });
    await cancel;
    expect(useUiStore.getState().activeDialog).toBe(0);
  });

  it("shows a refused cancel in the alert dialog", async () => {
    await started("q1", "select 1");
    const cancel = cancelQuery(docId());
    connector.reply({
      messageType: "SCCancelQueryResponse",
      success: false,
      errorMessage: "query not found: q1",
    });
    await cancel;
    expect(useUiStore.getState().dialogOptions).toEqual({
      CAPTION: "Error",
      MESSAGE: cancelErrorPrefix + "query not found: q1",
    });
  });
});

describe("choosing another session", () => {
  it("rebinds the document and clears the old result", async () => {
    await started("q1", "select 1");
    connector.push({ messageType: "SCQueryResult", queryId: "q1", data: result });
    rebindSession(docId(), "s2");
    await flush();
    expect(doc()).toMatchObject({
      sessionId: "s2",
      connectionId: "c2",
      color: "#0a0",
      database_type: "postgres",
      state: "normal",
      queryResult: null,
      errorMessage: "",
      errorPosition: -1,
    });
  });
});
