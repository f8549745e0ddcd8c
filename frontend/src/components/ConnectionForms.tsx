import type { ReactNode } from "react";
import { useId, useState } from "react";
import type { Connection } from "../api/messages";
import { Button, Select, Switch, SwatchPicker, TextInput } from "../designerui";
import { connectionColors } from "../entities/connection_colors";
import { saveConnection } from "../services/connection_actions";
import type { ConnectionFormValues, FormField } from "../services/connection_form";
import {
  databaseTypes,
  dsnDisplay,
  editedConnectionRecord,
  emptyForm,
  formFromConnection,
  connectionStringError,
  createSqliteQuestion,
  invalidConnectionStringText,
  invalidEditFields,
  invalidNewFields,
  newConnectionRecord,
  parseConnectionString,
  withDatabaseType,
  sslModes,
} from "../services/connection_form";
import { closeDocument } from "../services/documents";
import { pickFile } from "../services/pickers";
import { getApi } from "../services/api_instance";
import {
  connect,
  errorText,
  reloadConnections,
  reloadConnectionsLater,
  reloadDelayMs,
} from "../services/sessions";
import { showAlert } from "../services/ui_actions";
import { compareNames, useConnectionStore } from "../store/connection_store";
import { layoutActions } from "../store/layout_store";
import { buildFlags } from "../utils/build_info";
import type {
  DocumentViewProps,
  EditConnectionDocument,
  NewConnectionDocument,
} from "../entities/document";

// The New Connection and Edit Connection documents. The form's values live in the document, so
// that they survive switching tabs.

export const connectionStringQuestion = "Enter your connection string:";
export const connectionSuccessText = "Connection successful";

function useFormDocument(
  doc: NewConnectionDocument | EditConnectionDocument,
  initial: () => ConnectionFormValues,
) {
  const form = doc.form ?? initial();
  const invalid = doc.invalidFields ?? [];
  const set = (patch: Partial<ConnectionFormValues>) => {
    const next = { ...form, ...patch };
    // A marked field loses its mark once it has a value.
    const invalidFields = invalid.filter((k) => !(k in patch) || !String(next[k]).trim());
    layoutActions.updateDocument(doc.id, { form: next, invalidFields, color: next.color });
  };
  const mark = (invalidFields: FormField[]) =>
    layoutActions.updateDocument(doc.id, { invalidFields });
  return { form, invalid, set, mark };
}

function Row({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="conn-form__row">
      <label htmlFor={id}>{label}</label>
      <div className="conn-form__control">{children(id)}</div>
    </div>
  );
}

interface FieldProps {
  label: string;
  field: FormField;
  form: ConnectionFormValues;
  invalid: readonly FormField[];
  set: (patch: Partial<ConnectionFormValues>) => void;
  type?: string;
  maxLength?: number;
}

function Field({ label, field, form, invalid, set, type = "text", maxLength }: FieldProps) {
  const bad = invalid.includes(field);
  return (
    <Row label={label}>
      {(id) => (
        <TextInput
          id={id}
          type={type}
          maxLength={maxLength}
          autoComplete="off"
          className={bad ? "is-invalid" : ""}
          aria-invalid={bad || undefined}
          value={String(form[field])}
          onChange={(e) => set({ [field]: e.target.value })}
        />
      )}
    </Row>
  );
}

/** A path box with a "..." button that asks for the path. */
function PathField(props: FieldProps) {
  const { label, field, form, set } = props;
  return (
    <Row label={label}>
      {(id) => (
        <div className="conn-form__path">
          <TextInput
            id={id}
            autoComplete="off"
            value={String(form[field])}
            onChange={(e) => set({ [field]: e.target.value })}
          />
          <Button
            aria-label={"Choose " + label}
            onClick={() => {
              void pickFile({ initialPath: String(form[field]).trim() }).then((path) => {
                if (path) set({ [field]: path });
              });
            }}
          >
            ...
          </Button>
        </div>
      )}
    </Row>
  );
}

function SelectRow(props: {
  label: string;
  value: string;
  options: { value: string; label: string }[];
  onChange: (v: string) => void;
}) {
  return (
    <Row label={props.label}>
      {() => (
        <Select
          ariaLabel={props.label}
          value={props.value}
          options={props.options}
          onChange={props.onChange}
        />
      )}
    </Row>
  );
}

function ColorRow({ form, set }: Pick<FieldProps, "form" | "set">) {
  return (
    <Row label="Color">
      {() => (
        <SwatchPicker
          label="Connection color"
          swatches={connectionColors}
          value={form.color}
          onChange={(color) => set({ color })}
          clearTitle="No color"
        />
      )}
    </Row>
  );
}

const sslOptions = [
  { value: "", label: "(default)" },
  ...sslModes.map((m) => ({ value: m, label: m })),
];

function SshFields(p: Omit<FieldProps, "label" | "field">) {
  return (
    <>
      <Row label="">
        {() => (
          <Switch
            label="SSH Tunnel"
            checked={p.form.enable_ssh_tunnelling}
            onChange={(v) => p.set({ enable_ssh_tunnelling: v })}
          />
        )}
      </Row>
      {p.form.enable_ssh_tunnelling ? (
        <>
          <Field {...p} label="SSH Host" field="ssh_hostname" />
          <Field {...p} label="SSH Port" field="ssh_port" maxLength={5} />
          <Field {...p} label="SSH Username" field="ssh_username" />
          <Field {...p} label="SSH Password" field="ssh_password" type="password" />
          <PathField {...p} label="SSH Private Key" field="ssh_private_key" />
          <Field {...p} label="SSH Key Pass Phrase" field="ssh_pass_phrase" type="password" />
        </>
      ) : null}
    </>
  );
}

/** The fields that depend on the database type. */
function TypeFields(p: Omit<FieldProps, "label" | "field"> & { edit: boolean }) {
  switch (p.form.database_type) {
    case "postgres":
      return (
        <>
          <Field {...p} label="Host" field="hostname" />
          {p.edit ? null : <Field {...p} label="Port" field="port" maxLength={5} />}
          <Field {...p} label={p.edit ? "User" : "Username"} field="username" />
          <Field {...p} label="Password" field="password" type="password" />
          <Field {...p} label="Initial database" field="initial_database" />
          <SelectRow
            label="SSL Mode"
            value={p.form.ssl_mode}
            options={sslOptions}
            onChange={(ssl_mode) => p.set({ ssl_mode })}
          />
          <SshFields {...p} />
        </>
      );
    case "sqlite":
      return <PathField {...p} label="Database file" field="initial_database" />;
    case "mssql":
      return (
        <>
          <Field {...p} label="Host" field="hostname" />
          <Field {...p} label="User" field="username" />
          <Field {...p} label="Password" field="password" type="password" />
          <Field {...p} label="Initial database" field="initial_database" />
          <SshFields {...p} />
        </>
      );
    case "redis":
      // Port, user and password as well as the host: a server on another port or with a
      // password (an ACL user with a user name) cannot be reached otherwise.
      return (
        <>
          <Field {...p} label="Host" field="hostname" />
          <Field {...p} label="Port" field="port" maxLength={5} />
          <Field {...p} label="Username" field="username" />
          <Field {...p} label="Password" field="password" type="password" />
          <SshFields {...p} />
        </>
      );
    default:
      return null;
  }
}

export function NewConnectionView({ doc }: DocumentViewProps<NewConnectionDocument>) {
  const { form, invalid, set, mark } = useFormDocument(doc, () => ({
    ...emptyForm,
    color: doc.color ?? "",
  }));
  const [testing, setTesting] = useState(false);

  const importString = () => {
    const text = window.prompt(connectionStringQuestion);
    if (!text) return;
    const refusal = connectionStringError(text);
    const parsed = refusal ? null : parseConnectionString(text);
    if (!parsed) {
      showAlert("Error", refusal ?? invalidConnectionStringText);
      return;
    }
    set({
      database_type: parsed.database_type,
      hostname: parsed.hostname,
      port: parsed.port,
      username: parsed.username,
      password: parsed.password,
      initial_database: parsed.initial_database,
    });
  };

  const validated = (): Connection | null => {
    const bad = invalidNewFields(form);
    mark(bad);
    return bad.length ? null : newConnectionRecord(form);
  };

  const save = async (connectAfterSave: boolean) => {
    const record = validated();
    if (!record) return;
    // Opening a SQLite path that names no file creates an empty database: only when asked to.
    if (record.database_type === "sqlite" && !(await sqliteFileExists(record.initial_database))) {
      if (!window.confirm(createSqliteQuestion)) return;
    }
    closeDocument(doc.id);
    saveConnection(record, connectAfterSave)
      .then((connectionId) => {
        reloadConnections();
        if (connectAfterSave) setTimeout(() => void connect(connectionId), reloadDelayMs);
      })
      .catch((err: unknown) => showAlert("Error", errorText(err)));
  };

  // Testing sends what is in the form as it stands: a server may well take
  // a login without a password, and the test is how the user finds out.
  const test = async () => {
    const record = newConnectionRecord(form);
    setTesting(true);
    try {
      const reply = await getApi().call("CSTestConnectionMsg", { connection: record });
      if (reply.success) showAlert("Info", connectionSuccessText);
      else showAlert("Error", reply.errorMessage ?? "");
    } catch (err) {
      showAlert("Error", errorText(err));
    } finally {
      setTesting(false);
    }
  };

  const p = { form, invalid, set };
  return (
    <div className="conn-form" data-connection-form="new">
      <div className="conn-form__inner">
        <div className="conn-form__head">
          <h2>New Connection</h2>
          <Button variant="ghost" onClick={importString}>
            Import from connection string
          </Button>
        </div>
        <SelectRow
          label="Database type"
          value={form.database_type}
          options={databaseTypes(buildFlags, false)}
          onChange={(database_type) => set(withDatabaseType(form, database_type))}
        />
        <Field {...p} label="Connection name" field="name" />
        <ColorRow {...p} />
        <TypeFields {...p} edit={false} />
        <div className="conn-form__buttons">
          <Button variant="primary" onClick={() => void save(true)}>
            Save and Connect
          </Button>
          {/* Both buttons save with "connect after save" and connect once the list is read again. */}
          <Button onClick={() => void save(true)}>Save and Close</Button>
          <Button onClick={() => void test()}>Test</Button>
        </div>
      </div>
      {testing ? (
        <div className="conn-form__overlay" role="status">
          Testing connection
        </div>
      ) : null}
    </div>
  );
}

export function EditConnectionView({ doc }: DocumentViewProps<EditConnectionDocument>) {
  const stored = doc.connection;
  const { form, invalid, set, mark } = useFormDocument(doc, () => formFromConnection(stored));
  const groups = useConnectionStore((s) => s.resourceGroups);
  const groupOptions = [
    { value: "", label: "None" },
    ...[...groups]
      .sort((a, b) => compareNames(a.name, b.name))
      .map((g) => ({ value: g.id, label: g.name })),
  ];

  const save = async () => {
    const bad = invalidEditFields(form);
    mark(bad);
    if (bad.length) return;
    const record = editedConnectionRecord(stored, form);
    // A SQLite path changed to one that names no file would open as an empty database.
    if (
      record.database_type === "sqlite" &&
      record.initial_database !== stored.initial_database &&
      !(await sqliteFileExists(record.initial_database))
    ) {
      if (!window.confirm(createSqliteQuestion)) return;
    }
    saveConnection(record, false)
      .then(() => {
        layoutActions.updateDocument(doc.id, { connection: record });
        reloadConnectionsLater();
      })
      .catch((err: unknown) => showAlert("Error", errorText(err)));
  };

  const p = { form, invalid, set };
  return (
    <div className="conn-form" data-connection-form="edit">
      <div className="conn-form__inner">
        <div className="conn-form__head">
          <h2>Edit Connection</h2>
        </div>
        <Row label="DSN">{(id) => <TextInput id={id} readOnly value={dsnDisplay(form)} />}</Row>
        <SelectRow
          label="Database type"
          value={form.database_type}
          options={databaseTypes(buildFlags, true)}
          onChange={(database_type) => set({ database_type })}
        />
        <Field {...p} label="Connection name" field="name" />
        <SelectRow
          label="Group"
          value={form.parent_group_id}
          options={groupOptions}
          onChange={(parent_group_id) => set({ parent_group_id })}
        />
        <ColorRow {...p} />
        <TypeFields {...p} edit />
        <div className="conn-form__buttons">
          <Button variant="primary" onClick={() => void save()}>
            Save changes
          </Button>
        </div>
      </div>
    </div>
  );
}

async function sqliteFileExists(path: string): Promise<boolean> {
  if (!path.trim()) return false;
  try {
    await getApi().getStaticFileInfo(path);
    return true;
  } catch {
    return false;
  }
}
