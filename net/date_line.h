#pragma once
// The Date line of outgoing mail and the local time zone it names.
#include <cstdint>
#include <ctime>
#include <string>

// The time now in seconds since 1970, as summaries and separator lines keep it.
int32_t NowSeconds();

// Hours west of Greenwich from a POSIX zone text of the form "EST5EDT" or
// "CET-1" (a three-letter name, a signed number of hours, and optionally a
// daylight-saving name, in effect by the United States rule for the date of
// `local`). Returns 1 with `hoursWest` set, or 0 when the text is malformed.
int PosixZoneOffset(const std::string& text, const std::tm& local, int& hoursWest);

// True when `text` has the POSIX form PosixZoneOffset reads (a name of three
// letters followed by a sign or a digit); IANA names ("Europe/Berlin",
// "UTC") do not.
bool LooksLikePosixZone(const std::string& text);

// The zone of the Date line as minutes east of Greenwich. From the
// TimeZone setting when it is set (a malformed one is reported with kTextBadZone and
// gives none), else from a POSIX TZ text, else from the C library's own idea
// of the local zone. A valid result is kept for the rest of the run.
// Returns 1 with `minutesEast` set, 0 when there is none.
int LocalZone(const std::tm& local, int& minutesEast);
// Forgets the kept zone (tests, and a changed TimeZone setting).
void ForgetLocalZone();

// "Date: Tue, 15 Dec 1992 01:38:34 -0500" for `when` in local time; empty
// when the zone is unknown.
std::string MakeDateLine(time_t when);
