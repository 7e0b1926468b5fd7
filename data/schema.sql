-- Parameter database of a Kelvara installation (Lst/InverterD.jpg).
-- The program creates no tables; the build makes the file from this schema
-- and the rows in installation.sql.

-- Parameter definitions, one row per device type and register. The keyboard
-- browser reads "SELECT *" by column position, so the order of the columns
-- FunctNo .. DotPosition, Unit and WriteProperty is fixed.
CREATE TABLE V7111 (
  FunctNo       TEXT    NOT NULL,  -- parameter code as the user knows it (P0.02, P102)
  ID            INTEGER NOT NULL,  -- Modbus register 0..65535
  Name          TEXT    NOT NULL,  -- short name
  Default1      INTEGER NOT NULL,  -- factory default, raw register value
  MaxValue      TEXT    NOT NULL,  -- upper limit as shown
  MinValue      TEXT    NOT NULL,  -- lower limit as shown
  DotPosition   INTEGER NOT NULL,  -- display format code
  DetailDesc    TEXT    NOT NULL DEFAULT '',
  DevType       TEXT    NOT NULL,  -- device type key
  Unit          TEXT    NOT NULL DEFAULT '',
  WriteProperty INTEGER NOT NULL DEFAULT 0,  -- write property and class flags
  PRIMARY KEY (DevType, ID)
);

-- Parameter groups as the keypad shows them.
CREATE TABLE InvGroup (
  FunctNo    TEXT    NOT NULL,  -- group code; its first two characters name the group (P0, C1)
  FunctGroup TEXT    NOT NULL,  -- group title
  DevType    TEXT    NOT NULL,
  Visible    INTEGER NOT NULL DEFAULT 1
);

-- Fault names by device type key and fault code.
CREATE TABLE Invfault (
  Name    TEXT    NOT NULL,
  InvType TEXT    NOT NULL,
  Code    INTEGER NOT NULL
);

-- Rows of the real-time monitor grid of a device panel, numbered 1..n per type.
CREATE TABLE inf_Grid (
  Name  TEXT    NOT NULL,
  Ind   INTEGER NOT NULL,  -- register shown
  dot   INTEGER NOT NULL,  -- display format code
  sType TEXT    NOT NULL,
  ID    INTEGER NOT NULL
);
