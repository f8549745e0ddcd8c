import { describe, expect, it } from "vitest";
import { buildModel, completionPlan, quoteName, schemaModel } from "./sql_completion";

const model = buildModel([
  { name: "cities", kind: "table", columns: ["id", "name", "population", "country_id"] },
  { name: "countries", kind: "table", columns: ["id", "name", "code"] },
  { name: "big_cities", kind: "view", columns: null },
  { name: "sales.orders", kind: "table", columns: ["order id", "total"] },
]);
const fetched = (t: string) => (t === "big_cities" ? ["name", "rank"] : null);

/** The candidates at "|" of the text, best first (by boost, then as listed). */
function at(textWithCursor: string, explicit = false) {
  const pos = textWithCursor.indexOf("|");
  const text = textWithCursor.replace("|", "");
  const plan = completionPlan(text, pos, model, "sqlite", fetched, explicit);
  if (!plan) return null;
  const ranked = plan.options
    .map((o, i) => ({ o, i }))
    .sort((a, b) => (b.o.boost ?? 0) - (a.o.boost ?? 0) || a.i - b.i)
    .map(({ o }) => `${o.type}:${o.label}`);
  return { from: plan.from, place: plan.place, ranked, missing: plan.missing, plan };
}

describe("completion by the place of the cursor", () => {
  it.each([
    [
      "after FROM",
      "select * from ci|",
      "table",
      ["table:cities", "table:countries", "view:big_cities"],
    ],
    ["after JOIN", "select * from cities c join co|", "table", ["table:cities"]],
    ["after a comma of FROM", "select * from cities, c|", "table", ["table:cities"]],
    ["in WHERE", "select * from cities where popu|", "column", ["column:id", "column:name"]],
    [
      "after SELECT, with the table after the cursor",
      "select na| from countries",
      "column",
      ["column:id", "column:name", "column:code"],
    ],
    ["at the start", "sel|", "keyword", ["keyword:SELECT"]],
  ])("%s", (_, text, place, first) => {
    const got = at(text)!;
    expect(got.place).toBe(place);
    expect(got.ranked.slice(0, first.length)).toEqual(first);
  });

  it("offers the columns of an alias after its dot, and only those", () => {
    const got = at("select c.| from cities c join countries k on c.country_id = k.id")!;
    expect(got.place).toBe("qualified");
    expect(got.ranked).toEqual([
      "column:id",
      "column:name",
      "column:population",
      "column:country_id",
    ]);
    expect(at("select k.co| from cities c join countries as k on 1=1")!.ranked).toEqual([
      "column:id",
      "column:name",
      "column:code",
    ]);
  });

  it("offers the tables of a schema after its dot, and quotes names that need it", () => {
    expect(at("select * from sales.|")!.ranked).toEqual(["table:orders"]);
    const cols = at("select o.| from sales.orders o")!.plan.options;
    expect(cols.map((o) => o.apply ?? o.label)).toEqual(['"order id"', "total"]);
  });

  it("offers the columns of every table in scope in WHERE", () => {
    const got = at("select * from cities c, countries k where |", true)!;
    expect(got.ranked.slice(0, 7)).toEqual([
      "column:id",
      "column:name",
      "column:population",
      "column:country_id",
      "column:id",
      "column:name",
      "column:code",
    ]);
    expect(got.ranked).toContain("table:c");
  });

  it("names tables whose columns are not known yet, and uses them once fetched", () => {
    const unknown = completionPlan(
      "select * from big_cities where |",
      31,
      model,
      "sqlite",
      () => null,
      true,
    )!;
    expect(unknown.missing).toEqual(["big_cities"]);
    expect(at("select * from big_cities where r|")!.ranked.slice(0, 2)).toEqual([
      "column:name",
      "column:rank",
    ]);
  });

  it.each([
    ["inside a string", "select * from cities where name = 'ci|"],
    ["inside a comment", "select * from cities -- ci|"],
    ["inside a block comment", "select /* na| */ 1"],
    ["after an unknown qualifier", "select x.| from cities"],
    ["with nothing typed, unasked", "select * from cities where |"],
  ])("offers nothing %s", (_, text) => {
    expect(at(text)).toBeNull();
  });

  it("reads only the statement of the cursor", () => {
    const got = at("select * from countries k; select k.| from cities c")!;
    expect(got).toBeNull();
  });

  it("quotes names that are not plain", () => {
    expect(quoteName("plain_name1")).toBe("plain_name1");
    expect(quoteName("order")).toBe('"order"');
    expect(quoteName('we"ird')).toBe('"we""ird"');
  });

  it("reads tables, views and their columns from the server information", () => {
    const m = schemaModel({
      databases: [
        {
          tables: [
            { name: "t", fields: [{ name: "a" }] },
            { name: "u", fields: [] },
          ],
          views: [{ name: "v", fields: null }],
        },
      ],
    });
    expect(m.tables).toEqual([
      { name: "t", kind: "table", columns: ["a"] },
      { name: "u", kind: "table", columns: null },
      { name: "v", kind: "view", columns: null },
    ]);
    expect(schemaModel(null).tables).toEqual([]);
  });
});
