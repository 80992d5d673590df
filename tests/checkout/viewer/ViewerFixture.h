#pragma once
// A database of trades for the viewer: trades of this terminal (00001),
// signed and not, trades of another terminal, and the detail lines of some,
// written by plain SQL; and the dishes the lines name.

#include "datastore/DbFixture.h"

#include "datastore/Waress.h"

#include <QString>

// fCode, fKey, fPOSCode, fMoneyCons, fCardMNew, fConsTime, fSign, fUpload.
QString TradeRowSql(int code, const QString& key, const QString& pos, const char* cons,
                    const char* balanceAfter, const char* time, int sign, int upload);
// fKey, fWaresCode, fTagCode, fCount, fCardMCons.
QString DetailRowSql(const QString& key, const QString& waresCode, const QString& tagCode,
                     const char* count, const char* cardCons);

// The key of this terminal's trade with that fCode.
QString KeyOf(int code);

// Fifteen signed trades of 00001 (fCode 1 to 15, inserted out of order;
// odd codes uploaded), two unsigned ones with higher codes, a signed one of
// 00002 with the highest code; details of trades 15 and 13.
void FillTrades(const DbHome& home);

// Dishes 001 红烧肉 and 002 米饭.
void FillCatalogue(Twaress& catalogue);
