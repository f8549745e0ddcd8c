import type { DocumentTypeId } from "./document_types";

export type DocumentState = "normal" | "executing" | "loading" | "saving" | "error";

/** The fields every open document has; each kind adds its own. */
export interface BaseDocument {
  id: string;
  type: DocumentTypeId;
  caption: string;
  persisted: boolean;
  state: DocumentState;
  errorCode?: number;
  errorMessage?: string;
  /** Set on documents that belong to a database session. */
  sessionId?: string;
  connectionId?: string;
  color?: string;
}

export interface TextFileDocument extends BaseDocument {
  filePath: string;
  fileContents: string;
  fileMode: string;
}

export interface HelpDocument extends BaseDocument {
  filePath: string;
  contents: string;
}

export interface GenericDocument extends BaseDocument {
  docType: string;
  data: Record<string, unknown>;
}

/** Any open document; kind-specific fields are read after checking `type`. */
export type AnyDocument = BaseDocument & Record<string, unknown>;
