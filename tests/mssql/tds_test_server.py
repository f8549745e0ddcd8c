#!/usr/bin/env python3
"""A small TDS 7.4 server for the SQL Server adapter's tests (Python standard library only).

What it proves: that the adapter speaks the protocol correctly (PRELOGIN with TLS carried
inside PRELOGIN packets, LOGIN7 with separate user, password and database fields, SQL batches,
several result sets per batch, ERROR and INFO tokens, ATTENTION, PLP values, NULL bitmaps) and
that it sends the SQL texts we expect. It does NOT prove SQL Server's semantics: every answer
comes from a table of canned result sets and a few recognised statement shapes below; any
other text is answered with a syntax error. Check its answers once against FreeTDS's own
clients (`tsql`, `bsqldb`) when changing it.

Special statements, for tests:
  WAITFOR DELAY 'hh:mm:ss'                 a long batch, ended early by an ATTENTION
  SELECT * FROM talu_drop_mid_result       sends some rows, then closes the socket
  SELECT * FROM bench_rows                 --bench-rows rows x 4 columns, pre-encoded
  SELECT attentions FROM talu_test_stats   how many ATTENTIONs this server has answered
  SELECT last_login FROM talu_test_stats   user, database and packet size of the last login
"""
import argparse
import datetime
import decimal
import os
import re
import select
import socket
import ssl
import struct
import sys
import threading

PKT_SQL_BATCH, PKT_RESULT, PKT_ATTENTION, PKT_LOGIN7, PKT_PRELOGIN = 0x01, 0x04, 0x06, 0x10, 0x12
DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20
# SQL_Latin1_General_CP1_CI_AS
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

STATS = {"attentions": 0, "last_login": ""}
STATS_LOCK = threading.Lock()


def log(*parts):
    print("tds:", *parts, file=sys.stderr, flush=True)


# ---- value and token encoding -------------------------------------------------------------


def b_varchar(s):
    enc = s.encode("utf-16-le")
    return bytes([len(enc) // 2]) + enc


def us_varchar(s):
    enc = s.encode("utf-16-le")
    return struct.pack("<H", len(enc) // 2) + enc


class Col:
    """A result column: its name and SQL type ("int", "bigint", "float", "bit", "datetime",
    "decimal(p,s)", "nvarchar(n)", "nvarchar(max)", "varchar(n)", "varbinary(n)",
    "varbinary(max)")."""

    def __init__(self, name, type_):
        self.name, self.type = name, type_
        m = re.fullmatch(r"(\w+)(?:\((max|\d+)(?:,(\d+))?\))?", type_)
        self.base, arg, arg2 = m.group(1), m.group(2), m.group(3)
        self.max = arg == "max"
        self.n = int(arg) if arg and arg != "max" else 0
        self.scale = int(arg2) if arg2 else 0

    def type_info(self):
        b = self.base
        if b == "int":
            return b"\x26\x04"
        if b == "bigint":
            return b"\x26\x08"
        if b == "float":
            return b"\x6d\x08"
        if b == "bit":
            return b"\x68\x01"
        if b == "datetime":
            return b"\x6f\x08"
        if b == "decimal":
            return b"\x6a" + bytes([17, self.n, self.scale])
        if b == "nvarchar":
            return b"\xe7" + (b"\xff\xff" if self.max else struct.pack("<H", self.n * 2)) + COLLATION
        if b == "varchar":
            return b"\xa7" + (b"\xff\xff" if self.max else struct.pack("<H", self.n)) + COLLATION
        if b == "varbinary":
            return b"\xa5" + (b"\xff\xff" if self.max else struct.pack("<H", self.n))
        raise ValueError(self.type)

    def encode(self, v, textsize):
        b = self.base
        if self.max:
            if v is None:
                return b"\xff" * 8
            data = v.encode("utf-16-le") if b == "nvarchar" else v if b == "varbinary" else v.encode("cp1252")
            data = data[:textsize]
            out = [struct.pack("<Q", len(data))]
            for i in range(0, len(data), 8000):
                chunk = data[i : i + 8000]
                out.append(struct.pack("<I", len(chunk)) + chunk)
            out.append(b"\x00\x00\x00\x00")
            return b"".join(out)
        if b in ("nvarchar", "varchar", "varbinary"):
            if v is None:
                return b"\xff\xff"
            data = v.encode("utf-16-le") if b == "nvarchar" else v if b == "varbinary" else v.encode("cp1252")
            return struct.pack("<H", len(data)) + data
        if v is None:
            return b"\x00"
        if b == "int":
            return b"\x04" + struct.pack("<i", v)
        if b == "bigint":
            return b"\x08" + struct.pack("<q", v)
        if b == "float":
            return b"\x08" + struct.pack("<d", v)
        if b == "bit":
            return b"\x01" + bytes([1 if v else 0])
        if b == "datetime":
            delta = v - datetime.datetime(1900, 1, 1)
            ticks = round((delta.seconds + delta.microseconds / 1e6) * 300)
            return b"\x08" + struct.pack("<iI", delta.days, ticks)
        if b == "decimal":
            d = decimal.Decimal(v)
            scaled = int(abs(d) * (10**self.scale))
            return b"\x11" + bytes([0 if d < 0 else 1]) + scaled.to_bytes(16, "little")
        raise ValueError(self.type)


def colmetadata(cols):
    out = [b"\x81", struct.pack("<H", len(cols))]
    for c in cols:
        out.append(struct.pack("<IH", 0, 0x0001) + c.type_info() + b_varchar(c.name))
    return b"".join(out)


def row_token(cols, row, textsize):
    if any(v is None for v in row):
        bitmap = bytearray((len(cols) + 7) // 8)
        for i, v in enumerate(row):
            if v is None:
                bitmap[i // 8] |= 1 << (i % 8)
        return b"\xd2" + bytes(bitmap) + b"".join(
            c.encode(v, textsize) for c, v in zip(cols, row) if v is not None
        )
    return b"\xd1" + b"".join(c.encode(v, textsize) for c, v in zip(cols, row))


def done(status, count=0, curcmd=0xC1, token=0xFD):
    return struct.pack("<BHHQ", token, status, curcmd, count)


def message(token, number, state, klass, text, line=1):
    body = struct.pack("<iBB", number, state, klass) + us_varchar(text) + b_varchar("talutds")
    body += b_varchar("") + struct.pack("<i", line)
    return bytes([token]) + struct.pack("<H", len(body)) + body


def env_change(kind, new, old=b""):
    body = bytes([kind]) + new + old
    return b"\xe3" + struct.pack("<H", len(body)) + body


# ---- the canned database ------------------------------------------------------------------

BIG_TEXT = ("Größe 大きい 🙂 " * 7000)[:51200]  # 51,200 UTF-16 code units: over 100 KB
BIG_BYTES = bytes(range(256)) * 400  # 102,400 bytes


class Table:
    """A canned table. `defaults`: column name -> the text OBJECT_DEFINITION gives for its
    default; `indexes`: (name, unique, primary key, key columns), as sys.indexes lists them."""

    def __init__(self, cols, rows, keys=(), size=16384, defaults=None, indexes=()):
        self.cols, self.rows, self.keys, self.size = cols, rows, list(keys), size
        self.defaults, self.indexes = defaults or {}, list(indexes)


TABLES = {
    ("dbo", "items"): Table(
        [Col("id", "int"), Col("name", "nvarchar(50)"), Col("data", "varbinary(16)"),
         Col("price", "decimal(10,2)"), Col("created", "datetime"), Col("ok", "bit"),
         Col("ratio", "float")],
        [
            [1, "alpha", b"\x00", "12.50", datetime.datetime(2024, 1, 2, 3, 4, 5), True, 0.5],
            [2, "Ünïcødé — 日本語 — Ελληνικά", b"\x01\x02\xff", None,
             datetime.datetime(2023, 12, 31, 23, 59, 59), False, 1000000.0],
            [3, None, None, "-0.75", None, None, None],
            [4, "delta", b"", "0.00", datetime.datetime(2000, 2, 29, 12, 0, 0), True, 100000.0],
            [5, "beta", b"\x7f", "1.00", datetime.datetime(1999, 1, 1), False, -2.25],
        ],
        keys=["id"],
        defaults={"ok": "((1))"},
        indexes=[("PK__items__3213E83F0AD2A005", True, True, ["id"]),
                 ("IX_items_name_created", False, False, ["name", "created"])],
    ),
    ("sales", "items"): Table(
        [Col("id", "int"), Col("region", "nvarchar(20)")],
        [[10, "north"], [11, "south"]],
        keys=["id"],
        size=8192,
        indexes=[("PK__items__3213E83F7F60ED59", True, True, ["id"])],
    ),
    ("dbo", "big"): Table(
        [Col("id", "int"), Col("body", "nvarchar(max)"), Col("blob", "varbinary(max)")],
        [[1, BIG_TEXT, BIG_BYTES], [2, None, None]],
        keys=["id"],
        size=425984,
    ),
    ("dbo", "odd]name"): Table([Col("v", "int")], [[7]], size=8192),
    ("dbo", "dtlog"): Table([Col("v", "int")], [[1]], size=8192),
    ("dbo", "empty"): Table([Col("v", "int")], [], size=0),
}

# The server-information queries are matched by these fragments (the test proves the adapter
# sends the mended texts, not how SQL Server would evaluate them).
SERVER_INFO_FRAGMENTS = ["FROM sys.tables", "GROUP BY t.object_id", "SCHEMA_NAME()"]

IDENT = r"(?:\[(?:[^\]]|\]\])+\]|\w+)"
TABLE_REF = rf"({IDENT}(?:\.{IDENT})?)"


def unbracket(part):
    if part.startswith("["):
        return part[1:-1].replace("]]", "]")
    return part


def parse_ref(ref):
    parts = re.findall(IDENT, ref)
    if len(parts) == 2:
        return unbracket(parts[0]), unbracket(parts[1])
    return "dbo", unbracket(parts[0])


def unquote_n(lit):
    return lit[2:-1].replace("''", "'")


class Answer:
    """What one statement answers: tokens, and an optional action for the connection."""

    def __init__(self, tokens=b"", action=None, arg=None):
        self.tokens, self.action, self.arg = tokens, action, arg


class SyntaxErr(Exception):
    pass


def split_batch(sql):
    out, cur, quote = [], [], False
    for ch in sql:
        if ch == "'":
            quote = not quote
        if ch == ";" and not quote:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    out.append("".join(cur))
    # Statements may also follow each other on new lines without a semicolon.
    starts = r"\n\s*(?=(?:SELECT|SET|USE|INSERT|WAITFOR|PRINT|EXEC)\b)"
    out = [part for s in out for part in re.split(starts, s, flags=re.I)]
    return [s.strip() for s in out if s.strip()]


def rows_answer(cols, rows, textsize, more):
    parts = [colmetadata(cols)]
    parts += [row_token(cols, r, textsize) for r in rows]
    parts.append(done(DONE_COUNT | more, len(rows)))
    return b"".join(parts)


def literal_col(expr, i):
    e = expr.strip()
    m = re.fullmatch(r"(.*?)\s+AS\s+(\[[^\]]+\]|\w+)", e, re.I | re.S)
    name = ""
    if m:
        e, name = m.group(1).strip(), unbracket(m.group(2))
    if re.fullmatch(r"-?\d+", e):
        v = int(e)
        return Col(name, "int" if -(2**31) <= v < 2**31 else "bigint"), v
    if re.fullmatch(r"-?\d+\.\d*(e[+-]?\d+)?", e, re.I):
        return Col(name, "float"), float(e)
    if re.fullmatch(r"N'(?:[^']|'')*'", e, re.S):
        v = unquote_n(e)
        return Col(name, f"nvarchar({max(1, len(v))})"), v
    if re.fullmatch(r"'(?:[^']|'')*'", e, re.S):
        v = e[1:-1].replace("''", "'")
        return Col(name, f"varchar({max(1, len(v))})"), v
    if e.upper() == "NULL":
        return Col(name, "int"), None
    if re.fullmatch(r"0x[0-9a-fA-F]*", e):
        v = bytes.fromhex(e[2:])
        return Col(name, f"varbinary({max(1, len(v))})"), v
    raise SyntaxErr(e[:20])


def split_select_list(text):
    out, cur, quote = [], [], False
    for ch in text:
        if ch == "'":
            quote = not quote
        if ch == "," and not quote:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    out.append("".join(cur))
    return out


def sort_key(v):
    return (v is not None, v if v is not None else 0)


def answer(conn, stmt, more):
    s = " ".join(stmt.split())  # whitespace-insensitive matching
    low = s.lower()
    ts = conn.textsize
    m = re.fullmatch(r"set textsize (\d+)", low)
    if m:
        conn.textsize = int(m.group(1))
        return Answer(done(more, curcmd=0xBE))
    if low.startswith("set "):
        return Answer(done(more, curcmd=0xBE))
    m = re.fullmatch(r"use \[?(\w+)\]?", s, re.I)
    if m:
        if m.group(1) != conn.server.database:
            return Answer(message(0xAA, 911, 1, 16, f"Database '{m.group(1)}' does not exist."))
        return Answer(env_change(1, b_varchar(m.group(1)), b_varchar(m.group(1))) + done(more))
    m = re.fullmatch(r"waitfor delay '(\d\d):(\d\d):(\d\d)'", low)
    if m:
        h, mi, se = map(int, m.groups())
        return Answer(done(more, curcmd=0xC4), "wait", h * 3600 + mi * 60 + se)
    m = re.fullmatch(r"print N?'((?:[^']|'')*)'", s, re.I)
    if m:
        return Answer(message(0xAB, 0, 1, 0, m.group(1).replace("''", "'")) + done(more, curcmd=0xC2))
    if low.startswith("insert into "):
        return Answer(done(DONE_COUNT | more, 1, curcmd=0xC3))
    if low == "select attentions from talu_test_stats":
        with STATS_LOCK:
            n = STATS["attentions"]
        return Answer(rows_answer([Col("attentions", "int")], [[n]], ts, more))
    if low == "select last_login from talu_test_stats":
        with STATS_LOCK:
            v = STATS["last_login"]
        return Answer(rows_answer([Col("last_login", "nvarchar(200)")], [[v]], ts, more))
    if low == "select * from talu_drop_mid_result":
        cols = [Col("n", "int"), Col("pad", "nvarchar(100)")]
        body = colmetadata(cols) + b"".join(row_token(cols, [i, "x" * 100], ts) for i in range(200))
        return Answer(body, "drop")
    if low == "select * from bench_rows":
        return Answer(b"", "bench")
    if all(f in s for f in SERVER_INFO_FRAGMENTS):
        cols = [Col("SchemaName", "nvarchar(128)"), Col("TableName", "nvarchar(128)"),
                Col("IsDefaultSchema", "int"), Col("TotalBytes", "bigint")]
        rows = [[k[0], k[1], 1 if k[0] == "dbo" else 0, t.size]
                for k, t in sorted(TABLES.items())]
        return Answer(rows_answer(cols, rows, ts, more))
    if low == "exec sp_spaceused @oneresultset = 1":
        names = ["database_name", "database_size", "unallocated space", "reserved", "data",
                 "index_size", "unused"]
        cols = [Col(n, "varchar(18)") for n in names]
        row = [conn.server.database, conn.server.database_size, "1.20 MB", "2000 KB", "1200 KB",
               "600 KB", "200 KB"]
        return Answer(rows_answer(cols, [row], ts, more))
    if low == "select @@version, cast(serverproperty('productversion') as nvarchar(128))":
        cols = [Col("", "nvarchar(300)"), Col("", "nvarchar(128)")]
        row = ["Talu TDS test server (SQL Server 2022 protocol)", "16.0.1000.6"]
        return Answer(rows_answer(cols, [row], ts, more))
    m = re.fullmatch(
        r"SELECT c\.name, CASE WHEN t\.name IN .* FROM sys\.columns c JOIN sys\.types t ON "
        r"t\.user_type_id = c\.user_type_id WHERE c\.object_id = OBJECT_ID\((N'(?:[^']|'')*')\) "
        r"ORDER BY c\.column_id", s)
    if m:
        # OBJECT_ID of an object that does not exist is NULL: no rows.
        t = TABLES.get(parse_ref(unquote_n(m.group(1))))
        cols = [Col("name", "nvarchar(128)"), Col("", "nvarchar(140)"),
                Col("", "nvarchar(max)")]
        rows = [[c.name, c.type, t.defaults.get(c.name)] for c in t.cols] if t else []
        return Answer(rows_answer(cols, rows, ts, more))
    m = re.fullmatch(
        r"SELECT i\.name, i\.is_unique, i\.is_primary_key, COL_NAME\(ic\.object_id, "
        r"ic\.column_id\) FROM sys\.indexes i JOIN sys\.index_columns ic ON ic\.object_id = "
        r"i\.object_id AND ic\.index_id = i\.index_id WHERE i\.object_id = "
        r"OBJECT_ID\((N'(?:[^']|'')*')\) AND ic\.is_included_column = 0 ORDER BY "
        r"i\.is_primary_key DESC, i\.name, ic\.key_ordinal", s)
    if m:
        t = TABLES.get(parse_ref(unquote_n(m.group(1))))
        cols = [Col("name", "nvarchar(128)"), Col("is_unique", "bit"),
                Col("is_primary_key", "bit"), Col("", "nvarchar(128)")]
        ordered = sorted(t.indexes if t else [], key=lambda i: (not i[2], i[0]))
        rows = [[name, unique, primary, col] for name, unique, primary, key in ordered
                for col in key]
        return Answer(rows_answer(cols, rows, ts, more))
    m = re.fullmatch(rf"SELECT COUNT_BIG\(\*\) FROM {TABLE_REF}(?: WHERE \((.*)\))?", s, re.I)
    if m:
        t = conn.table(m.group(1))
        keep = row_filter(t, m.group(2)) if m.group(2) is not None else (lambda r: True)
        n = sum(1 for r in t.rows if keep(r))
        return Answer(rows_answer([Col("", "bigint")], [[n]], ts, more))
    m = re.fullmatch(
        rf"SELECT \* FROM {TABLE_REF}(?: WHERE \((.*)\))? ORDER BY "
        rf"(\(SELECT NULL\)|{IDENT}(?: (?:ASC|DESC))?)"
        r"(?: OFFSET (\d+) ROWS FETCH NEXT (\d+) ROWS ONLY)?", s)
    if m:
        t = conn.table(m.group(1))
        rows = list(t.rows)
        if m.group(2) is not None:
            keep = row_filter(t, m.group(2))
            rows = [r for r in rows if keep(r)]
        order = m.group(3)
        if order != "(SELECT NULL)":
            desc = order.endswith(" DESC")
            name = unbracket(re.sub(r" (ASC|DESC)$", "", order))
            idx = [c.name for c in t.cols].index(name)
            rows.sort(key=lambda r: sort_key(r[idx]), reverse=desc)
        if m.group(4) is not None:
            off, n = int(m.group(4)), int(m.group(5))
            rows = rows[off : off + n]
        return Answer(rows_answer(t.cols, rows, ts, more))
    m = re.fullmatch(
        r"SELECT COLUMN_NAME FROM INFORMATION_SCHEMA\.KEY_COLUMN_USAGE WHERE OBJECTPROPERTY\("
        r"OBJECT_ID\(QUOTENAME\(CONSTRAINT_SCHEMA\) \+ '\.' \+ QUOTENAME\(CONSTRAINT_NAME\)\), "
        r"'IsPrimaryKey'\) = 1 AND TABLE_NAME = (N'(?:[^']|'')*') AND TABLE_SCHEMA = "
        r"(N'(?:[^']|'')*'|SCHEMA_NAME\(\)) ORDER BY ORDINAL_POSITION", s)
    if m:
        schema = "dbo" if m.group(2) == "SCHEMA_NAME()" else unquote_n(m.group(2))
        t = TABLES.get((schema, unquote_n(m.group(1))))
        keys = t.keys if t else []
        return Answer(rows_answer([Col("COLUMN_NAME", "nvarchar(128)")], [[k] for k in keys], ts, more))
    m = re.fullmatch(rf"SELECT \* FROM {TABLE_REF}", s, re.I)
    if m:
        t = conn.table(m.group(1))
        return Answer(rows_answer(t.cols, t.rows, ts, more))
    m = re.fullmatch(r"SELECT (.+)", s, re.I | re.S)
    if m and " from " not in low:
        pairs = [literal_col(e, i) for i, e in enumerate(split_select_list(m.group(1)))]
        cols = [p[0] for p in pairs]
        return Answer(rows_answer(cols, [[p[1] for p in pairs]], ts, more))
    word = s.split()[0] if s.split() else s
    raise SyntaxErr(word)


class InvalidObject(Exception):
    pass


class InvalidColumn(Exception):
    pass


# Row filters the test server evaluates: one comparison of a column with a literal, or a column
# IS [NOT] NULL. Other conditions are answered with a syntax error.
COMPARISON = re.compile(
    rf"({IDENT}) (?:(=|<>|!=|<=|>=|<|>) (-?\d+(?:\.\d+)?|N?'(?:[^']|'')*')|IS (NOT )?NULL)", re.I)


def row_filter(table, condition):
    """The predicate of a page's WHERE condition over the rows of `table`."""
    m = COMPARISON.fullmatch(condition.strip())
    if not m:
        raise SyntaxErr(condition.split()[0] if condition.split() else condition)
    name = unbracket(m.group(1))
    names = [c.name for c in table.cols]
    if name not in names:
        raise InvalidColumn(name)
    idx = names.index(name)
    if m.group(2) is None:
        return lambda r: (r[idx] is None) != bool(m.group(4))
    op, lit = m.group(2), m.group(3)
    if lit.startswith(("'", "N'", "n'")):
        want = lit[lit.index("'") + 1 : -1].replace("''", "'")
    else:
        want = decimal.Decimal(lit)

    def test(r):
        v = r[idx]
        if v is None:
            return False  # a comparison with NULL is unknown, so the row is left out
        if isinstance(want, decimal.Decimal):
            v = decimal.Decimal(str(int(v) if isinstance(v, bool) else v))
        elif not isinstance(v, str):
            v = str(v)
        return {"=": v == want, "<>": v != want, "!=": v != want, "<": v < want,
                "<=": v <= want, ">": v > want, ">=": v >= want}[op]

    return test


# ---- connections ---------------------------------------------------------------------------


class Conn:
    def __init__(self, server, sock):
        self.server, self.sock = server, sock
        self.tls = None
        self.inb = self.outb = None
        self.plain = bytearray()
        self.packet_size = 4096
        self.textsize = 4096
        self.packet_id = 1

    # -- transport
    def _recv_raw(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        return data

    def _fill(self):
        if not self.tls:
            self.plain += self._recv_raw()
            return
        while True:
            try:
                data = self.tls.read(65536)
                if data:
                    self.plain += data
                    return
                raise EOFError
            except ssl.SSLWantReadError:
                self.inb.write(self._recv_raw())
            except ssl.SSLZeroReturnError:
                raise EOFError

    def _read_exact(self, n):
        while len(self.plain) < n:
            self._fill()
        out = bytes(self.plain[:n])
        del self.plain[:n]
        return out

    def read_message(self):
        """One whole TDS message: (type, payload)."""
        payload = b""
        while True:
            hdr = self._read_exact(8)
            ptype, status, length = hdr[0], hdr[1], struct.unpack(">H", hdr[2:4])[0]
            payload += self._read_exact(length - 8)
            if status & 0x01:
                return ptype, payload

    def pending_input(self, timeout):
        if self.plain:
            return True
        if self.tls and self.tls.pending():
            return True
        r, _, _ = select.select([self.sock], [], [], timeout)
        return bool(r)

    def _write(self, data):
        if self.tls:
            self.tls.write(data)
            self.sock.sendall(self.outb.read())
        else:
            self.sock.sendall(data)

    def send_message(self, ptype, payload, raw=False):
        size = self.packet_size - 8
        chunks = [payload[i : i + size] for i in range(0, len(payload), size)] or [b""]
        out = []
        for i, chunk in enumerate(chunks):
            status = 0x01 if i == len(chunks) - 1 else 0x00
            out.append(struct.pack(">BBHHBB", ptype, status, len(chunk) + 8, 0, self.packet_id, 0))
            out.append(chunk)
            self.packet_id = (self.packet_id + 1) % 256
        data = b"".join(out)
        if raw:
            self.sock.sendall(data)
        else:
            self._write(data)

    # -- protocol
    def serve(self):
        try:
            if not self.prelogin():
                return
            if not self.login():
                return
            while True:
                ptype, payload = self.read_message()
                if ptype == PKT_ATTENTION:
                    self.attention_answered()
                    continue
                if ptype != PKT_SQL_BATCH:
                    self.send_message(PKT_RESULT, message(0xAA, 8009, 1, 16, "Unsupported request type.") + done(DONE_ERROR))
                    continue
                self.batch(payload)
        except (EOFError, ConnectionError, ssl.SSLError, OSError) as e:
            log("connection ended:", type(e).__name__, e)
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def prelogin(self):
        ptype, payload = self.read_message()
        if ptype != PKT_PRELOGIN:
            return False
        client_enc = 2
        i = 0
        while payload[i] != 0xFF:
            tok, off, ln = payload[i], *struct.unpack(">HH", payload[i + 1 : i + 5])
            if tok == 0x01 and ln >= 1:
                client_enc = payload[off]
            i += 5
        if self.server.encrypt:
            enc = 1 if client_enc in (1, 3) else 3
        else:
            enc = 2
        opts = [(0x00, bytes([16, 0, 0x03, 0xE8, 0, 0])), (0x01, bytes([enc])), (0x02, b"\x00"),
                (0x03, b""), (0x04, b"\x00")]
        head, data = b"", b""
        base = len(opts) * 5 + 1
        for tok, val in opts:
            head += struct.pack(">BHH", tok, base + len(data), len(val))
            data += val
        self.send_message(PKT_RESULT, head + b"\xff" + data, raw=True)
        log("prelogin: client encryption", client_enc, "answered", enc)
        if enc == 2:
            if client_enc in (1, 3):
                return False  # the client insists; it will give up
            return True
        if client_enc == 2:
            return False
        return self.handshake()

    def handshake(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.server.cert, self.server.key)
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.options |= ssl.OP_NO_TICKET
        self.inb, self.outb = ssl.MemoryBIO(), ssl.MemoryBIO()
        obj = ctx.wrap_bio(self.inb, self.outb, server_side=True)
        while True:
            ptype, payload = self.read_message()
            self.inb.write(payload)
            finished = False
            try:
                obj.do_handshake()
                finished = True
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLError as e:
                log("TLS handshake failed:", e)
                out = self.outb.read()
                if out:
                    self.send_message(PKT_PRELOGIN, out, raw=True)
                return False
            out = self.outb.read()
            if out:
                self.send_message(PKT_PRELOGIN, out, raw=True)
            if finished:
                self.tls = obj
                log("TLS established:", obj.version())
                return True

    def login(self):
        ptype, p = self.read_message()
        if ptype != PKT_LOGIN7:
            return False
        packet_size = struct.unpack("<I", p[8:12])[0]

        def field(pos):
            off, ln = struct.unpack("<HH", p[pos : pos + 4])
            return p[off : off + 2 * ln]

        user = field(40).decode("utf-16-le")
        raw_pw = bytearray(field(44))
        for i, b in enumerate(raw_pw):
            b ^= 0xA5
            raw_pw[i] = ((b & 0x0F) << 4) | (b >> 4)
        password = raw_pw.decode("utf-16-le")
        database = field(68).decode("utf-16-le")
        with STATS_LOCK:
            STATS["last_login"] = f"user={user};database={database};packet={packet_size}"
        log("login:", STATS["last_login"])
        if user != self.server.user or password != self.server.password:
            self.send_message(PKT_RESULT, message(0xAA, 18456, 1, 14, f"Login failed for user '{user}'.") + done(DONE_ERROR, curcmd=0))
            return False
        if database and database != self.server.database:
            self.send_message(PKT_RESULT, message(0xAA, 4060, 1, 11, f'Cannot open database "{database}" requested by the login. The login failed.') + done(DONE_ERROR, curcmd=0))
            return False
        if 512 <= packet_size <= 32767:
            self.packet_size = packet_size
        db = self.server.database
        ack_body = b"\x01" + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server") + bytes([16, 0, 3, 232])
        tokens = (
            env_change(1, b_varchar(db), b_varchar("master"))
            + message(0xAB, 5701, 2, 0, f"Changed database context to '{db}'.")
            + env_change(7, bytes([len(COLLATION)]) + COLLATION, b"\x00")
            + env_change(2, b_varchar("us_english"), b_varchar(""))
            + message(0xAB, 5703, 1, 0, "Changed language setting to us_english.")
            + b"\xad" + struct.pack("<H", len(ack_body)) + ack_body
            + env_change(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
            + done(0, curcmd=0)
        )
        self.send_message(PKT_RESULT, tokens)
        return True

    def table(self, ref):
        key = parse_ref(ref)
        t = TABLES.get(key)
        if t is None:
            raise InvalidObject(ref)
        return t

    def attention_answered(self):
        with STATS_LOCK:
            STATS["attentions"] += 1
        log("attention answered")
        self.send_message(PKT_RESULT, done(DONE_ATTN, curcmd=0))

    def batch(self, payload):
        # TDS 7.2+: ALL_HEADERS before the text.
        total = struct.unpack("<I", payload[:4])[0]
        sql = payload[total:].decode("utf-16-le")
        log("batch:", sql[:300].replace("\n", "\\n"))
        stmts = split_batch(sql)
        answers = []
        try:
            for i, st in enumerate(stmts):
                answers.append(answer(self, st, DONE_MORE if i < len(stmts) - 1 else 0))
        except SyntaxErr as e:
            self.send_message(PKT_RESULT, message(0xAA, 102, 1, 15, f"Incorrect syntax near '{e.args[0]}'.") + done(DONE_ERROR))
            return
        except InvalidObject as e:
            self.send_message(PKT_RESULT, message(0xAA, 208, 1, 16, f"Invalid object name '{e.args[0]}'.") + done(DONE_ERROR))
            return
        except InvalidColumn as e:
            self.send_message(PKT_RESULT, message(0xAA, 207, 1, 16, f"Invalid column name '{e.args[0]}'.") + done(DONE_ERROR))
            return
        if not answers:
            self.send_message(PKT_RESULT, done(0))
            return
        out = bytearray()
        for a in answers:
            if a.action == "wait":
                if out:
                    self.stream_start(out)
                    out = bytearray()
                if self.wait_or_attention(a.arg):
                    return
                out += a.tokens
            elif a.action == "drop":
                self.stream_start(out + a.tokens)
                log("dropping the connection mid-result")
                self.sock.shutdown(socket.SHUT_RDWR)
                raise EOFError("dropped on purpose")
            elif a.action == "bench":
                if self.bench(out):
                    return
                out = bytearray()
                continue
            out += a.tokens
        self.send_message(PKT_RESULT, bytes(out))

    def stream_start(self, data):
        """Sends `data` as whole packets without ending the message."""
        size = self.packet_size - 8
        for i in range(0, len(data), size):
            chunk = bytes(data[i : i + size])
            self._write(struct.pack(">BBHHBB", PKT_RESULT, 0, len(chunk) + 8, 0, self.packet_id, 0) + chunk)
            self.packet_id = (self.packet_id + 1) % 256

    def wait_or_attention(self, seconds):
        """True when an ATTENTION ended the wait (and was answered)."""
        import time

        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            if self.pending_input(min(left, 0.2)):
                ptype, _ = self.read_message()
                if ptype == PKT_ATTENTION:
                    self.attention_answered()
                    return True

    def bench(self, prefix):
        """Streams the pre-encoded benchmark rows; True when an ATTENTION ended it."""
        cols = [Col("id", "int"), Col("name", "nvarchar(20)"), Col("amount", "float"), Col("total", "bigint")]
        block = self.server.bench_block(cols)
        n = self.server.bench_rows
        blocks, rest = divmod(n, 1000)
        size = self.packet_size - 8
        pending = bytearray(prefix) + colmetadata(cols)
        for b in range(blocks + 1):
            pending += block if b < blocks else b"".join(
                row_token(cols, [i, "name%06d" % i, i * 0.5, i * 1000], self.textsize) for i in range(rest))
            whole = len(pending) // size * size
            if whole:
                self.stream_start(pending[:whole])
                del pending[:whole]
            if self.pending_input(0):
                ptype, _ = self.read_message()
                if ptype == PKT_ATTENTION:
                    self.stream_start(pending)
                    self.attention_answered()
                    return True
        pending += done(DONE_COUNT, n)
        self.send_message(PKT_RESULT, bytes(pending))
        return False


class Server:
    def __init__(self, args):
        self.encrypt = not args.no_encryption
        self.cert, self.key = args.cert, args.key
        self.user, self.password, self.database = args.user, args.password, args.database
        self.database_size = args.database_size
        self.bench_rows = args.bench_rows
        self._block = None

    def bench_block(self, cols):
        if self._block is None:
            self._block = b"".join(
                row_token(cols, [i, "name%06d" % i, i * 0.5, i * 1000], 0) for i in range(1000))
        return self._block


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--no-encryption", action="store_true")
    ap.add_argument("--user", default="sa")
    ap.add_argument("--password", default="")
    ap.add_argument("--database", default="talu_test")
    ap.add_argument("--database-size", default="16.00 MB")
    ap.add_argument("--bench-rows", type=int, default=1000000)
    args = ap.parse_args()
    server = Server(args)
    lsock = socket.socket()
    lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lsock.bind(("127.0.0.1", args.port))
    lsock.listen(16)
    port = lsock.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    log("listening on", port, "encryption" if server.encrypt else "no encryption")
    while True:
        sock, _ = lsock.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Conn(server, sock).serve, daemon=True).start()


if __name__ == "__main__":
    main()
