-- Velmora database for the embedded backend (SQLite).
--
-- The same tables and columns as DBCreator.dat (SQL Server). Statements end
-- with a semicolon at the end of a line; lines starting with "--" are
-- comments. The program creates Data/<sDBDataName>.db from this file.
--
-- Types: money NUMERIC (written as two-place decimal text), counts NUMERIC
-- (three places), moments TEXT "YYYY-MM-DD hh:nn:ss.zzz" so that they sort
-- and compare as time does; the meal periods keep their times of day on day
-- 1899-12-30 ("1899-12-30 11:00:00.000").
--
-- The three procedures of the SQL Server schema (UP_NewNo, SP_SetRFIDLink,
-- SEARCHCONSUMS) are carried out by the program itself on the caller's
-- connection, with the meaning written down in DBCreator.dat; T_B_NewNo holds
-- the counters of UP_NewNo.

-- Dish catalogue.
CREATE TABLE T_B_Dish (
  fKeyID      INTEGER PRIMARY KEY AUTOINCREMENT,
  fDishID     TEXT    NOT NULL,
  fDishName   TEXT    NOT NULL DEFAULT '',
  fDishUnit   TEXT    NOT NULL DEFAULT '',
  fDishPrice  NUMERIC NOT NULL DEFAULT 0,
  fBarCode    TEXT    NOT NULL DEFAULT '',
  fRemark     TEXT    NOT NULL DEFAULT '',
  fLocal      INTEGER NOT NULL DEFAULT 0,
  fPicture    TEXT    NOT NULL DEFAULT '',
  fGuid       TEXT    NOT NULL DEFAULT '',
  fupdatetime TEXT
);
CREATE UNIQUE INDEX IX_T_B_Dish_fDishID ON T_B_Dish (fDishID);
CREATE INDEX IX_T_B_Dish_fGuid ON T_B_Dish (fGuid);

-- Meal periods.
CREATE TABLE T_B_MealSet (
  fMeal_Id    TEXT NOT NULL PRIMARY KEY,
  fMeal_Name  TEXT NOT NULL DEFAULT '',
  fBegin_Time TEXT NOT NULL,
  fEnd_Time   TEXT NOT NULL
);

-- Dish arrangement per weekday and meal; fMealCode is "<weekday>_<meal letter>".
CREATE TABLE T_B_Dish_AR (
  fKeyID      INTEGER PRIMARY KEY AUTOINCREMENT,
  fDishID     TEXT    NOT NULL,
  fMealCode   TEXT    NOT NULL,
  fDefRank    INTEGER NOT NULL DEFAULT 0,
  fDishShow   INTEGER NOT NULL DEFAULT 1,
  fupdatetime TEXT
);
CREATE UNIQUE INDEX IX_T_B_Dish_AR_Key ON T_B_Dish_AR (fDishID, fMealCode);
CREATE INDEX IX_T_B_Dish_AR_fDefRank ON T_B_Dish_AR (fDefRank);

-- Black and white card lists.
CREATE TABLE T_B_BAWList (
  fCode   INTEGER PRIMARY KEY AUTOINCREMENT,
  fKey    TEXT    NOT NULL DEFAULT '',
  fCardNo TEXT    NOT NULL,
  fSign   INTEGER NOT NULL DEFAULT 0,
  fClass  INTEGER NOT NULL DEFAULT 0,
  fUpload INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_T_B_BAWList_fCardNo ON T_B_BAWList (fCardNo);

-- RFID tag classes and tags.
CREATE TABLE T_B_RfidTagClass (
  fCode    INTEGER PRIMARY KEY,
  fName    TEXT    NOT NULL DEFAULT '',
  fPopCode INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_B_RfidTag (
  fKeyID      INTEGER PRIMARY KEY AUTOINCREMENT,
  fPOSID      INTEGER NOT NULL DEFAULT 0,
  fUID        TEXT    NOT NULL,
  fDishID     TEXT    NOT NULL DEFAULT '',
  fUnitPrice  NUMERIC NOT NULL DEFAULT 0,
  fMeasure    NUMERIC NOT NULL DEFAULT 0,
  fTotalPrice NUMERIC NOT NULL DEFAULT 0,
  fClassCode  INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IX_T_B_RfidTag_fUID ON T_B_RfidTag (fUID);

-- Trade records.
CREATE TABLE T_C_TotalRec (
  fCode          INTEGER PRIMARY KEY AUTOINCREMENT,
  fKey           TEXT    NOT NULL,
  fPOSCode       TEXT    NOT NULL DEFAULT '',
  fMoneySum      NUMERIC NOT NULL DEFAULT 0,
  fMoneyDisCount NUMERIC NOT NULL DEFAULT 0,
  fMoneyPaid     NUMERIC NOT NULL DEFAULT 0,
  fMoneyCons     NUMERIC NOT NULL DEFAULT 0,
  fMoneyBack     NUMERIC NOT NULL DEFAULT 0,
  fPayType       INTEGER NOT NULL DEFAULT 0,
  fConsTime      TEXT    NOT NULL,
  fOperCode      INTEGER NOT NULL DEFAULT 0,
  fCardNo        TEXT    NOT NULL DEFAULT '',
  fCardPhysical  TEXT    NOT NULL DEFAULT '',
  ffktime        INTEGER NOT NULL DEFAULT 0,
  fCardMOld      NUMERIC NOT NULL DEFAULT 0,
  fCardMCons     NUMERIC NOT NULL DEFAULT 0,
  fCardMNew      NUMERIC NOT NULL DEFAULT 0,
  fDetailCount   NUMERIC NOT NULL DEFAULT 0,
  fSign          INTEGER NOT NULL DEFAULT 0,
  fUpload        INTEGER NOT NULL DEFAULT 0,
  fUpTime        TEXT,
  fResKey        TEXT    NOT NULL DEFAULT '',
  fBack          INTEGER NOT NULL DEFAULT 0,
  fUpinfo        TEXT    NOT NULL DEFAULT '',
  fLocalNo       TEXT    NOT NULL DEFAULT '',
  fRecNo         TEXT    NOT NULL DEFAULT '',
  fWxCode        TEXT    NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IX_T_C_TotalRec_fKey ON T_C_TotalRec (fKey);
CREATE INDEX IX_T_C_TotalRec_Upload ON T_C_TotalRec (fPOSCode, fUpload, fPayType, fConsTime);
CREATE INDEX IX_T_C_TotalRec_fConsTime ON T_C_TotalRec (fConsTime);

-- Trade detail records.
CREATE TABLE T_C_DetailRec (
  fCode          INTEGER PRIMARY KEY AUTOINCREMENT,
  fKey           TEXT    NOT NULL,
  fType          INTEGER NOT NULL DEFAULT 0,
  fWaresCode     TEXT    NOT NULL DEFAULT '',
  fTagCode       TEXT    NOT NULL DEFAULT '',
  fTagClassCode  INTEGER NOT NULL DEFAULT 0,
  fCount         NUMERIC NOT NULL DEFAULT 0,
  fUnitPrice     NUMERIC NOT NULL DEFAULT 0,
  fMoneySum      NUMERIC NOT NULL DEFAULT 0,
  fMoneyDisCount NUMERIC NOT NULL DEFAULT 0,
  fMoneyCons     NUMERIC NOT NULL DEFAULT 0,
  fCardMOld      NUMERIC NOT NULL DEFAULT 0,
  fCardMCons     NUMERIC NOT NULL DEFAULT 0,
  fCardMNew      NUMERIC NOT NULL DEFAULT 0,
  ffktime        INTEGER NOT NULL DEFAULT 0,
  fConsTime      TEXT    NOT NULL,
  fSign          INTEGER NOT NULL DEFAULT 0,
  fUpload        INTEGER NOT NULL DEFAULT 0,
  fUpTime        TEXT,
  fResKey        TEXT    NOT NULL DEFAULT '',
  fGuid          TEXT    NOT NULL DEFAULT '',
  fpopcode       INTEGER NOT NULL DEFAULT -1
);
CREATE INDEX IX_T_C_DetailRec_fKey ON T_C_DetailRec (fKey);
CREATE INDEX IX_T_C_DetailRec_fUpload ON T_C_DetailRec (fUpload);

-- Counters of UP_NewNo.
CREATE TABLE T_B_NewNo (
  fName TEXT    NOT NULL PRIMARY KEY,
  fMax  INTEGER NOT NULL DEFAULT 0
);
