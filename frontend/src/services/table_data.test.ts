import { beforeEach, describe, expect, it } from "vitest";
import type { SessionInfo } from "../api/messages";
import { ofKind } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useConnectionStore } from "../store/connection_store";
import { useLayoutStore } from "../store/layout_store";
import { DialogId, useUiStore } from "../store/ui_store";
import {
  addTableRecord,
  applyTableChanges,
  changePageSize,
  commitTableEdit,
  filterTable,
  markRowForDeletion,
  openTableData,
  registerTableDataPushes,
  showTableChangesSql,
  sortTable,
} from "./table_data";
import { FakeConnector, installApi } from "../test/fake_connector";

const session: SessionInfo = {
  sessionId: "s1",
  connectionId: "c1",
  sessionName: "sample",
  databaseType: "sqlite",
  color: "#123456",
};

const flush = () => new Promise((r) => setTimeout(r, 0));
const tableDoc = () =>
  ofKind(
    useLayoutStore.getState().documents.find((d) => d.type === DocumentType.TableData),
    DocumentType.TableData,
  )!;
const alertText = () => useUiStore.getState().dialogOptions.MESSAGE;

function page(queryId: string, offset = 0) {
  return {
    messageType: "SCTableDataMsg",
    data: {
      sessionId: "s1",
      queryId,
      columns: ["id", "name"],
      columnTypes: [{ databaseName: "INTEGER" }, { databaseName: "TEXT" }],
      primaryKeys: ["id"],
      data: [{ row: ["7", "Oslo"] }, { row: ["8", "Bergen"] }],
      offset,
      limit: 100,
      totalRows: 250,
      success: true,
      errorMessage: "",
    },
  };
}

let connector: FakeConnector;

beforeEach(async () => {
  useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
  useConnectionStore.setState({ sessions: [session] });
  useUiStore.setState({ activeDialog: DialogId.None, dialogOptions: {} });
  connector = new FakeConnector();
  await installApi(connector);
  registerTableDataPushes();
});

/** Opens "cities" and delivers its first page. */
async function openCities() {
  openTableData(session, "cities", true);
  connector.reply({ queryId: "q1" });
  await flush();
  connector.push(page("q1"));
}

describe("table pages", () => {
  it("asks for the first page and stores only the page of its own query", async () => {
    openTableData(session, "cities", true);
    expect(tableDoc().caption).toBe("cities - [Data]");
    expect(tableDoc().state).toBe("loading");
    expect(connector.last()).toMatchObject({
      type: "CSGetTableDataMsg",
      sessionId: "s1",
      tableName: "cities",
      offset: 0,
      limit: 100,
      sortInfo: { hasSortInfo: false },
    });
    connector.reply({ queryId: "q1" });
    await flush();
    connector.push(page("another"));
    expect(tableDoc().state).toBe("loading");
    connector.push(page("q1"));
    expect(tableDoc()).toMatchObject({
      state: "normal",
      headers: ["id", "name"],
      data: [
        ["7", "Oslo"],
        ["8", "Bergen"],
      ],
      primaryKeys: ["id"],
      totalRows: 250,
    });
  });

  it.each([
    ["sqlite", true, true],
    ["postgres", true, true],
    ["sqlite", false, false],
    // The SQL Server back end saves no table edits: its tables offer no editing.
    ["mssql", true, false],
  ])("a %s table opened as updatable=%s is editable: %s", (databaseType, asked, editable) => {
    useConnectionStore.setState({ sessions: [{ ...session, databaseType }] });
    openTableData({ ...session, databaseType }, "cities", asked);
    expect(tableDoc().updatable).toBe(editable);
  });

  it("stores a page that arrives before the answer naming its query", async () => {
    openTableData(session, "cities", true);
    connector.push(page("q-early"));
    expect(tableDoc().state).toBe("loading");
    connector.reply({ queryId: "q-early" });
    await flush();
    expect(tableDoc()).toMatchObject({ state: "normal", lastQueryId: "q-early", totalRows: 250 });
  });

  it("keeps the offset when sorting", async () => {
    await openCities();
    connector.push({ ...page("q1", 100) });
    sortTable(tableDoc().id, { hasSortInfo: true, columnName: "name", sortOrder: "ascending" });
    expect(connector.last()).toMatchObject({
      type: "CSGetTableDataMsg",
      offset: 100,
      sortInfo: { hasSortInfo: true, columnName: "name", sortOrder: "ascending" },
    });
  });

  it("shows a failed page in an alert and leaves the loading state", async () => {
    openTableData(session, "cities", true);
    connector.reply({ queryId: "q1" });
    await flush();
    connector.push({ ...page("q1"), success: false, errorMessage: "no such table: cities" });
    expect(tableDoc().state).toBe("normal");
    expect(alertText()).toBe("no such table: cities");
  });

  it("filters from the first page, keeps the filter and size when paging, and shows a refusal in place", async () => {
    await openCities();
    const id = tableDoc().id;
    filterTable(id, "  population > 1000000 ");
    expect(connector.last()).toMatchObject({
      type: "CSGetTableDataMsg",
      offset: 0,
      limit: 100,
      filter: "population > 1000000",
    });
    connector.reply({ queryId: "q2" });
    await flush();
    connector.push(page("q2"));
    expect(tableDoc()).toMatchObject({ filter: "population > 1000000", filterError: "" });

    connector.push({ ...page("q2", 200), data: { ...page("q2", 200).data, totalRows: 1000 } });
    changePageSize(id, 500);
    expect(connector.last()).toMatchObject({
      offset: 0,
      limit: 500,
      filter: "population > 1000000",
    });
    connector.reply({ queryId: "q3" });
    await flush();
    sortTable(id, { hasSortInfo: true, columnName: "name", sortOrder: "ascending" });
    expect(connector.last()).toMatchObject({ limit: 500, filter: "population > 1000000" });
    connector.reply({ queryId: "q4" });
    await flush();

    filterTable(id, "populaton > 1");
    connector.reply({ queryId: "q5" });
    await flush();
    connector.push({
      ...page("q5"),
      data: { ...page("q5").data, success: false, errorMessage: "no such column: populaton" },
    });
    expect(tableDoc()).toMatchObject({
      state: "normal",
      filterError: "no such column: populaton",
      data: [],
      totalRows: 0,
    });
    expect(alertText()).toBeUndefined();

    filterTable(id, " ");
    expect(connector.last()).toMatchObject({ filter: "", offset: 0 });
  });

  it("refuses to open a table of a closed session", () => {
    useConnectionStore.setState({ sessions: [] });
    openTableData(session, "cities", true);
    expect(tableDoc()).toBeUndefined();
    expect(alertText()).toBe("Disconnected from database");
  });
});

describe("saving changes", () => {
  async function editAndApply() {
    await openCities();
    const id = tableDoc().id;
    addTableRecord(id);
    commitTableEdit(id, 0, 1, "Tromsø");
    commitTableEdit(id, 1, 1, "Kristiania");
    markRowForDeletion(id, 2);
    const done = applyTableChanges(id);
    expect(tableDoc().state).toBe("saving");
    return done;
  }

  it("sends new, edited and deleted rows, then reads the page again", async () => {
    const done = editAndApply();
    await flush();
    expect(connector.last()).toMatchObject({
      type: "CSSaveTableChangesMsg",
      sessionId: "s1",
      tableName: "cities",
      columns: ["id", "name"],
      records: [["", "Tromsø"]],
      updatedRows: [{ pkValues: { id: "7" }, colData: { name: "Kristiania" } }],
      rowIdsToBeDeleted: [{ id: "8" }],
      showSQL: false,
    });
    connector.reply({ messageType: "SCTableChangesResult", errorMessage: "" });
    await flush();
    expect(tableDoc()).toMatchObject({
      newRecordRows: [],
      updatedRowIndexes: [],
      state: "loading",
    });
    expect(connector.last()).toMatchObject({ type: "CSGetTableDataMsg", offset: 0 });
    connector.reply({ queryId: "q2" });
    await done;
    expect(tableDoc().lastQueryId).toBe("q2");
  });

  it("keeps the changes and shows the error when saving fails", async () => {
    const done = editAndApply();
    await flush();
    connector.reply({ success: false, errorMessage: "UNIQUE constraint failed" });
    await done;
    expect(alertText()).toBe("UNIQUE constraint failed");
    expect(tableDoc()).toMatchObject({ state: "normal", updatedRowIndexes: [0] });
    expect(tableDoc().newRecordRows).toHaveLength(1);
  });

  it("opens the SQL of the changes in untitled.sql", async () => {
    await openCities();
    commitTableEdit(tableDoc().id, 0, 1, "Kristiania");
    const done = showTableChangesSql(tableDoc().id);
    expect(connector.last()).toMatchObject({ type: "CSSaveTableChangesMsg", showSQL: true });
    const text = `UPDATE "cities" SET "name"='Kristiania' WHERE "id"='7';`;
    connector.reply({ messageType: "SCTextResultMsg", text });
    await done;
    const sql = useLayoutStore.getState().documents.find((d) => d.caption === "untitled.sql");
    expect(ofKind(sql, DocumentType.TextFile)?.fileContents).toBe(text);
    expect(tableDoc().updatedRowIndexes).toEqual([0]);
  });
});
