// The values of the New and Edit Connection forms, as their documents hold them.

export interface ConnectionFormValues {
  database_type: string;
  name: string;
  color: string;
  hostname: string;
  port: string;
  username: string;
  password: string;
  initial_database: string;
  ssl_mode: string;
  parent_group_id: string;
  enable_ssh_tunnelling: boolean;
  ssh_hostname: string;
  ssh_port: string;
  ssh_username: string;
  ssh_password: string;
  ssh_private_key: string;
  ssh_pass_phrase: string;
}

export type FormField = keyof ConnectionFormValues;
