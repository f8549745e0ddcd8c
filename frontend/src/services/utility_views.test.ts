// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ServerInfo } from "../api/messages";
import type { GenericDocument } from "../entities/document";
import { ofKind } from "../entities/document";
import { DocumentType, GenericDocType } from "../entities/document_types";
import { initialPaneLayout } from "../entities/pane";
import { useConnectionStore } from "../store/connection_store";
import { layoutActions, useLayoutStore } from "../store/layout_store";
import { shippedUserConfig, parseMaxResultRows } from "../store/shipped_config";
import { effectiveTheme } from "../store/effective_theme";
import { FakeConnector, installApi } from "../test/fake_connector";
import { sizeText } from "../utils/size_text";
import { dbInfoLines, paramSizeText, paramText, structureRows } from "./db_info";
import { openExport, openFeedback } from "./documents";
import {
  dateTimeText,
  defaultExportPath,
  exportFileName,
  onExportResult,
  startExport,
} from "./export";
import { afterReply, feedbackData, sendFeedback } from "./feedback";
import { onTableSchema, openTableSchema, previewRequest, removeColumn } from "./table_schema";

// The logic of the settings, export, database information, table schema and feedback views.

describe("size texts", () => {
  it.each([
    [1000, "1000 bytes"],
    [1536, "1.50 KB"],
    [2048, "2 KB"],
    [3000, "2.93 KB"],
  ])("%d reads %s", (n, text) => expect(sizeText(n)).toBe(text));

  it.each([
    ["8388608.00", "8 MB"],
    [8388608, "8 MB"],
    [" 1536 ", "1.50 KB"],
    ["n/a", "n/a"],
  ])("the server value %j reads %s", (v, text) => expect(paramSizeText(v)).toBe(text));
});

describe("date texts and the export file name", () => {
  it("pads every field of local time", () => {
    expect(dateTimeText(new Date(2025, 2, 2, 9, 5, 3).getTime())).toBe("2025-03-02 09:05:03");
    expect(dateTimeText(new Date(2024, 11, 31, 23, 59, 59).getTime())).toBe("2024-12-31 23:59:59");
  });

  it.each([
    ["cities", "", "", "cities_2025-03-02_090503.csv"],
    ["cities", "/tmp/out", "/home/u", "/tmp/out/cities_2025-03-02_090503.csv"],
    ["cities", "", "/home/u", "/home/u/cities_2025-03-02_090503.csv"],
    ["public/a\\b:c", "/x/", "", "/x/public_a_b_c_2025-03-02_090503.csv"],
  ])("%s into %j (home %j) is %s", (table, dir, home, path) => {
    expect(defaultExportPath(dir, home, table, new Date(2025, 2, 2, 9, 5, 3))).toBe(path);
  });

  it("never puts a path separator into the name", () => {
    expect(exportFileName("../../etc/passwd", new Date(2025, 0, 1))).toBe(
      ".._.._etc_passwd_2025-01-01_000000.csv",
    );
  });
});

describe("database information", () => {
  const info = (exParams: Record<string, unknown>, sizes: number[] = []): ServerInfo => ({
    success: true,
    exParams,
    databases: [
      {
        id: "d",
        name: "main",
        views: null,
        keyGroups: null,
        tables: sizes.map((tableSizeBytes, i) => ({
          id: String(i),
          name: "t" + tableSizeBytes,
          tableSizeBytes,
          fields: null,
        })),
      },
    ],
  });

  it.each([
    [
      "a sqlite file",
      "sqlite",
      { CurrentDatabase: "main", Version: "3.46" },
      [
        "Database Name: main",
        "Database Type: sqlite",
        "Connection Status: active",
        "Version: 3.46",
      ],
      ["Server start: "],
    ],
    [
      "connections and size",
      "postgres",
      { ConnectionCount: 5, MaxConnections: 100, DatabaseSize: "8388608.00", Version: "16" },
      [
        "Database Name: ",
        "Database Type: postgres",
        "Connection Status: active",
        "Connections: 5 / 100",
        "Version: 16",
      ],
      ["Server start: ", "Database Size: 8 MB"],
    ],
    [
      "zero and missing values",
      "postgres",
      { ConnectionCount: 0, DatabaseSize: 0, ServerBootTime: { at: 1 } },
      ["Database Name: ", "Database Type: postgres", "Connection Status: active", "Version: "],
      ['Server start: {"at":1}'],
    ],
    [
      "a text count without a maximum",
      "mssql",
      { ConnectionCount: "3" },
      [
        "Database Name: ",
        "Database Type: mssql",
        "Connection Status: active",
        "Connections: 3 / ",
        "Version: ",
      ],
      ["Server start: "],
    ],
  ])("%s", (_, type, params, general, health) => {
    const lines = dbInfoLines(type, info(params));
    expect(lines.general).toEqual(general);
    expect(lines.health).toEqual(health);
    expect([...lines.general, ...lines.health].join()).not.toMatch(/undefined|object Object/);
  });

  it("lists the tables largest first", () => {
    expect(structureRows(info({}, [10, 3000, 200]))).toEqual([
      { name: "t3000", size: "2.93 KB" },
      { name: "t200", size: "200 bytes" },
      { name: "t10", size: "10 bytes" },
    ]);
    expect(structureRows(null)).toEqual([]);
  });

  it.each([
    [undefined, ""],
    [null, ""],
    [12, "12"],
    [false, "false"],
    [[1, 2], "[1,2]"],
  ])("the value %j reads %j", (v, text) => expect(paramText(v)).toBe(text));
});

describe("settings", () => {
  it("ships the same defaults as the default configuration file, and the new settings", () => {
    const file = JSON.parse(
      readFileSync(resolve(process.cwd(), "../data/config.json"), "utf8"),
    ) as Record<string, unknown>;
    expect(shippedUserConfig).toEqual(file);
    expect(shippedUserConfig.maxResultRows).toBe(1000000);
    expect(shippedUserConfig.extra?.restoreOpenTabs).toBe(true);
    expect(shippedUserConfig.extra?.reconnectRestoredTabs).toBe(true);
  });

  it.each([
    ["0", 0],
    ["1000000", 1000000],
    [" 25 ", 25],
    ["-1", null],
    ["1.5", null],
    ["", null],
    ["1e6", null],
  ])("the row limit %j is %j", (text, n) => expect(parseMaxResultRows(text)).toBe(n));

  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["", true, "light"],
  ])("theme %j with a dark system %s shows %s", (theme, dark, shown) => {
    expect(effectiveTheme(theme, dark)).toBe(shown);
  });
});

describe("documents that wait for a push", () => {
  const connector = new FakeConnector();
  const alerts: string[] = [];

  beforeEach(async () => {
    connector.sent.length = 0;
    alerts.length = 0;
    await installApi(connector, (m) => alerts.push(m));
    useLayoutStore.setState({ documents: [], layout: initialPaneLayout() });
    useConnectionStore.setState({
      sessions: [
        {
          sessionId: "s1",
          connectionId: "c1",
          sessionName: "One",
          databaseType: "postgres",
          color: "",
        },
      ],
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const docs = () => useLayoutStore.getState().documents;
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it("an export result that overtakes the answer naming it is kept for its document", async () => {
    openExport("s1", "cities");
    const doc = docs()[0]!;
    // The path check asks whether the file exists: it does not.
    const started = startExport(doc.id, "/tmp/x.csv");
    await tick();
    connector.reply({ success: false, errorMessage: "no such file" });
    await tick();
    expect(connector.last().type).toBe("CSExportTableDataMsg");
    onExportResult({
      messageType: "SCExportResultMsg",
      sourceMessageId: "",
      success: true,
      exportResult: { queryId: "q9", success: true, totalRows: 3 } as never,
    });
    connector.reply({ queryId: "q9" });
    await started;
    const after = ofKind(docs()[0], DocumentType.Export)!;
    expect(after.state).toBe("normal");
    expect(after.exportResult?.totalRows).toBe(3);
  });

  it("a refused export start returns to the form", async () => {
    openExport("s1", "cities");
    const doc = docs()[0]!;
    const started = startExport(doc.id, "/tmp/x.csv");
    await tick();
    connector.reply({ success: false });
    await tick();
    connector.reply({ success: false, errorMessage: "session not found: s1" });
    await started;
    expect(docs()[0]!.state).toBe("normal");
  });

  it("a schema push that overtakes its answer fills the document; a removed column is left out of the new schema", async () => {
    const opened = openTableSchema("s1", "public.t");
    const columns = [
      { id: "a", name: "id", type: "integer", defaultValue: "" },
      { id: "b", name: "name", type: "text", defaultValue: "" },
    ];
    onTableSchema({
      messageType: "SCTableSchemaMsg",
      sourceMessageId: "",
      success: true,
      data: { sessionId: "s1", queryId: "q1", columns, success: true, errorMessage: "" },
    });
    connector.reply({ queryId: "q1" });
    await opened;
    const doc = ofKind(docs()[0], DocumentType.TableSchema)!;
    expect(doc.caption).toBe("public.t - [Schema]");
    expect(doc.state).toBe("normal");
    removeColumn(doc.id, "b");
    const req = previewRequest(ofKind(docs()[0], DocumentType.TableSchema)!);
    expect(req.schema.columns).toEqual(columns);
    expect(req.newSchema.columns).toEqual([columns[0]]);
  });

  it.each([
    [{ success: true }, "closes"],
    [{ success: false, errorMessage: "connect failed" }, "keeps the text and the error"],
    [{ success: false }, "keeps the text and the error"],
  ])("feedback answered %j %s", async (reply, _) => {
    openFeedback();
    const doc = docs()[0] as GenericDocument;
    layoutActions.updateDocument(doc.id, {
      data: { feedbackType: "other", message: "Nice", error: "" },
    });
    const sending = sendFeedback(doc.id);
    expect(docs()[0]?.state).toBe("executing");
    expect(connector.last()).toMatchObject({
      type: "CSSendFeedback",
      feedbackType: "other",
      message: "Nice",
    });
    connector.reply(reply);
    await sending;
    const after = docs().find((d) => d.id === doc.id) as GenericDocument | undefined;
    if (reply.success) {
      expect(after).toBeUndefined();
    } else {
      expect(after?.state).toBe("normal");
      expect(feedbackData(after!)).toMatchObject({ message: "Nice", feedbackType: "other" });
      expect(feedbackData(after!).error).not.toBe("");
    }
  });

  it("feedback starts as a bug report", () => {
    openFeedback();
    const doc = docs()[0] as GenericDocument;
    expect(doc.docType).toBe(GenericDocType.Feedback);
    expect(feedbackData(doc)).toEqual({ feedbackType: "bug_report", message: "", error: "" });
    expect(afterReply(feedbackData(doc), { success: false })).toMatchObject({ close: false });
  });
});
