#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace import {

// Reads an OFX or QFX statement in any of its dialects: SGML (1.x, leaf elements left unclosed),
// XML (2.x), with or without its header, broken into lines or all on one. The text is decoded by
// the header's charset when it names one, else by detection.
//
// Every bank and credit card statement of the file is read, and the cash lines of investment
// statements. A line's day is the day DTPOSTED writes (its zone never moves it to another day); a
// line without DTPOSTED or TRNAMT is skipped, and a note says how many were. The description is
// NAME (or the payee's name) with MEMO where it adds something; the amount is TRNAMT (a decimal
// comma and a leading "+" are read too); the transaction id is FITID; the account number is the
// last four digits of the account id; the institution is the sign-on's FI organisation.
//
// Fails with a message for a file that is not OFX, a sign-on the bank refused, a file without any
// statement (the bank answered a request with an error, or with nothing), and an investment
// statement without cash lines.
core::Result<StatementResult> parseOfxStatement(QByteArrayView bytes, const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// The day a DTPOSTED-style value writes ("20240115", "20240115120000.000[-5:EST]"), as days since
// 1970-01-01; nothing when it does not start with a valid date.
std::optional<qint64> readOfxDay(QStringView text);

// An OFX amount: "-12.50", "+100", "-12,50" (decimal comma); nothing when unreadable.
std::optional<double> readOfxAmount(QStringView text);

// NAME with MEMO where the memo adds something: the memo alone when it repeats and continues a
// name that was cut short, nothing of it when the name holds it already.
QString describeLine(const QString& name, const QString& memo);

} // namespace import
