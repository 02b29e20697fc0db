#pragma once
// The [Mappings] section of VANTOR.INI: file extensions, Macintosh types and
// creators, and MIME types, for choosing the name of a received attachment
// and the MIME type of a sent one. Lines read like
//   in=GIF,,,image,gif        (incoming only)
//   out=DOC,MSWD,WDBN,application,msword
//   both=TXT,ttxt,TEXT,text,plain
// with the fields extension, creator, type, MIME type, MIME subtype.
#include <string>
#include <vector>

struct MessageDescriptor;

enum MappingDirection { kMapIn = 0, kMapOut = 1, kMapBoth = 2 };

// Longest extension kept: file names keep their whole extension (".xlsx"),
// up to this many characters.
constexpr int kExtensionMax = 16;

struct MappingEntry {
  int direction = kMapBoth;
  std::string extension;  // up to kExtensionMax
  std::string creator;    // up to 4
  std::string type;       // up to 4
  std::string mimeType;   // up to 31
  std::string mimeSubtype;
};

// One attachment's look-up: the entries (read on first use) and what was found.
struct MappingContext {
  bool loaded = false;
  std::vector<MappingEntry> entries;
  std::string extension, creator, type, mimeType, mimeSubtype;
};

// Reads the section from the settings file once per context. Returns the
// number of entries.
int LoadMappings(MappingContext& context);
// Parses one "key=value" line of the section into an entry.
MappingEntry ParseMappingEntry(const std::string& key, const std::string& value);

// Incoming: the best entry for the part's MIME type and subtype (and the
// extension of the file name it suggests, SuggestedFileName). True when one
// was found; its extension is then the context's.
bool MapIncomingType(MappingContext& context, const MessageDescriptor& descriptor);
// Incoming: the best entry for a Macintosh type and creator (4 characters each).
bool MapMacType(MappingContext& context, const std::string& type, const std::string& creator);
// Outgoing: the first entry for the extension; fills creator, type, MIME
// type and subtype.
bool MapOutgoingExtension(MappingContext& context, const std::string& extension);
// Gives `name` the context's extension (replacing what follows its last ".",
// or appending "." and it). True when the name was changed.
bool AddMappedExtension(const MappingContext& context, std::string& name);
