import type { Api } from "../api/api";
import type { Pushes, ReplyOf, RequestFields, RequestType, requestTypes } from "../api/protocol";
import type { DocumentViewProps, QueryDocument } from "../entities/document";
import { DocumentType } from "../entities/document_types";
import { registerDocumentView } from "../components/DocumentView";
import { onPush } from "../services/push_router";

// Checked by the type check only (never run): the protocol map decides which fields a request
// may send and a reader may use, so a field renamed on one side fails here and at every reader.
// Each `@ts-expect-error` line must stay an error; a line that compiles fails the check.

export async function requestsAreTyped(api: Api): Promise<void> {
  const opened = await api.request("CSOpenConnectionMsg", { connectionId: "c" });
  const sessionId: string = opened.sessionId;
  // @ts-expect-error the reply names it `sessionId`
  void opened.session_id;

  // @ts-expect-error the run request names its text `query`
  void api.request("CSRunQueryMsg", { sessionId, sql: "select 1" });
  // @ts-expect-error a field the request has is missing
  void api.request("CSRunQueryMsg", { sessionId });
  // @ts-expect-error a type the protocol does not have
  void api.request("CSNoSuchMsg");
  // @ts-expect-error messages without a reply are posted, not requested
  void api.request("CSDeleteConnectionMsg", { connectionId: "c" });
  api.post("CSDeleteConnectionMsg", { connectionId: "c" });

  const failedOrNot = await api.call("CSTestConnectionMsg", { connection: connectionRecord() });
  const text: string | undefined = failedOrNot.errorMessage;
  void text;
}

export function pushesAreTyped(): void {
  onPush("SCQueryResult", (msg) => {
    const queryId: string = msg.queryId;
    const executionTime: number = msg.data.executionTime;
    void [queryId, executionTime];
    // @ts-expect-error the push names it `queryId`
    void msg.query_id;
  });
  // @ts-expect-error a push type the protocol does not have
  onPush("SCNoSuchPush", () => {});
  // @ts-expect-error the handler takes the record of its own type
  onPush("SCTableDataMsg", (msg: Pushes["SCQueryResult"]) => void msg);
}

export function documentViewsAreTyped(): void {
  const view = ({ doc }: DocumentViewProps<QueryDocument>) => doc.query;
  registerDocumentView(DocumentType.Query, view);
  // @ts-expect-error a view receives the document of the kind it is registered for
  registerDocumentView(DocumentType.TextFile, view);
}

type Equal<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const fieldsOfRunQuery: Equal<keyof RequestFields<"CSRunQueryMsg">, "sessionId" | "query"> = true;
const replyOfGetSessions: Equal<
  Exclude<
    keyof ReplyOf<"CSGetSessionsMsg">,
    "messageType" | "sourceMessageId" | "success" | "errorMessage"
  >,
  "sessionInfo"
> = true;
// The run-time list names every type of the map.
const everyTypeListed: Equal<(typeof requestTypes)[number], RequestType> = true;
void [fieldsOfRunQuery, replyOfGetSessions, everyTypeListed];

function connectionRecord(): RequestFields<"CSTestConnectionMsg">["connection"] {
  throw new Error("never run");
}
