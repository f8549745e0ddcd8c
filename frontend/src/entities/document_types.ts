// Type ids of the document kinds. The ids are fixed: other parts of the system and extensions
// name document kinds by them.

export const DocumentType = {
  Welcome: "71D3A41D-6921-415E-BCC3-C1A545982767",
  Query: "aa059ab0-6f47-4ded-abd5-b0b976e30d68",
  TextFile: "e628a8b9-da65-4533-8cee-0aaec5083d56",
  DataGrid: "37b5ed2d-49eb-4e90-a342-d1b3718dda9c",
  TableData: "33a8c784-4dd4-472f-aeac-b2155bbf66a1",
  TableSchema: "5cb21ce9-c70f-4a6d-bddf-bd1f1e8c83bb",
  Debug: "988c207e-2776-46ad-ae3b-589cd88b6eb7",
  NewConnection: "ba2d7fa1-d0cd-4594-9184-a5afaaf8f2b1",
  EditConnection: "6ffc5897-5d8c-4840-ae53-c9b3f8f51118",
  Export: "f10173d4-9617-424a-88c2-032335dc52a5",
  ExtensionView: "e422414f-3014-45fc-b0ff-7bd6cf1ab8f6",
  Settings: "6f45da0c-38eb-4b8b-9bb3-d2ede2f07d16",
  SchemaDesigner: "7369f0b6-aee8-41a0-afb7-0d0ca3ddf0b6",
  QueryPlan: "c165419f-4014-23d0-b1fe-7bc6df36b8aa",
  Help: "cf2aed1f-ff53-49b3-9168-846ac0c58c4a",
  DatabaseInfo: "d3c3b59c-beb1-4b86-bca9-a4fd0c144e1e",
  RedisObject: "63df8cb9-1c07-4beb-8feb-50b8a748987b",
  Generic: "6e82196d-780e-406d-ac1d-8aac3d9f781f",
} as const;

export type DocumentTypeId = (typeof DocumentType)[keyof typeof DocumentType];

/** Sub-kinds of the generic document, selected by its `docType`. */
export const GenericDocType = {
  Feedback: "269e9406-dd38-4284-8da2-445819ec9a92",
  HexViewer: "e935c7dd-ad65-4f36-9509-c35e7d20fbce",
  Terminal: "cd4abd1d-e39f-48e2-8a46-3edf82111098",
} as const;

/** Fixed captions of the kinds that have one. */
export const DocumentCaption = {
  Welcome: "Welcome",
  Query: "New Query",
  Debug: "Debug Document",
  NewConnection: "New Connection",
  EditConnection: "Edit Connection",
  Export: "Export Table",
  Settings: "Settings",
  SchemaDesigner: "Db Schema",
  QueryPlan: "[Query Plan]",
  Feedback: "Feedback",
  HexViewer: "Hex Viewer",
  Terminal: "Terminal",
} as const;
