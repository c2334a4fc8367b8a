// SPDX-License-Identifier: MIT
#pragma once

// The release dates of names as an iCalendar file (RFC 5545) for a calendar application:
// one event per name, all day for a date, at its time for a date and time; the event of a
// name keeps its UID, so a calendar that imports the file again moves the event, not adds
// one.

#include "store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The records with a release date, each name once (its first record in the list), as
// VCALENDAR with CR LF line ends, lines folded at 75 octets, texts escaped. stamp: DTSTAMP,
// when the file was made. Records without a release date are left out; none gives a
// calendar without events.
QByteArray releaseCalendar(const QList<store::Record>& records, const QDateTime& stamp);
