#pragma once
// The options word of a summary: for an outgoing message how it is to be
// sent; for any message whether it has attachments.

constexpr unsigned short kOptionSignatureMask = 0x0003;  // 0 none, 2 Signature, 1 or 3 Alternate
constexpr unsigned short kOptionSignature = 0x0002;
constexpr unsigned short kOptionWordWrap = 0x0004;
constexpr unsigned short kOptionTabsInBody = 0x0008;
constexpr unsigned short kOptionKeepCopy = 0x0010;
constexpr unsigned short kOptionTextAsDocument = 0x0020;
// An incoming message whose writing was interrupted (the program was killed
// while it was fetched or copied): its text ends where the write stopped.
// Its subject says so too; the fetch drops such a message from the end of
// In before it fetches the whole one again.
constexpr unsigned short kOptionCutShort = 0x0040;
constexpr unsigned short kOptionQuotedPrintable = 0x0080;
constexpr unsigned short kOptionMime = 0x0100;
constexpr unsigned short kOptionUuencode = 0x0200;
// Bits 0x0400-0x4000 are run-time state: kept when a composition is saved,
// cleared when a TOC record is written or read.
constexpr unsigned short kOptionsKeptBySaving = 0x7C00;
constexpr unsigned short kOptionHasAttachments = 0x8000;
// The bits a TOC record stores.
constexpr unsigned short kStoredOptionsMask = static_cast<unsigned short>(~kOptionsKeptBySaving);
static_assert(kStoredOptionsMask == 0x83FF);
// The five tool-bar toggles, in their order on the bar.
constexpr unsigned short kOptionToggles[5] = {kOptionQuotedPrintable, kOptionWordWrap, kOptionTabsInBody,
                                              kOptionKeepCopy, kOptionTextAsDocument};

// The word of a new message, from the switches.
unsigned short NewMessageOptions();
// The word after saving: bits 0x0400-0x4000 kept, then the signature and
// encoding choices, the pressed toggles, and 0x8000 when there are attachments.
unsigned short RebuildMessageOptions(unsigned short old, unsigned short signature, unsigned short encoding,
                                     unsigned short toggles, bool hasAttachments);
