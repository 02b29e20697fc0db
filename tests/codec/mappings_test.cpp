// The [Mappings] section: parsing, the incoming choices by MIME type and by
// Macintosh type and creator, and the outgoing look-up by extension.
#include <gtest/gtest.h>

#include "codec/descriptor.h"
#include "codec/mappings.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Feeds a small VANTOR.INI to the mapping look-ups and checks which entry wins. SetUp writes the
// file anew for each test, so the look-ups share one table whose order matters: general entries
// stand before exact ones. A look-up reports success as a bool and leaves what it found in the
// MappingContext passed in.
class MappingsTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    WriteFile("VANTOR.INI",
              "[Settings]\r\nin=IGN,,,image,gif\r\n"
              "[Mappings]\r\n"
              "; a comment\r\n"
              "in=GIF,,,image,gif\r\n"
              "in=IMG,,,image,\r\n"
              "both=JPG,JVWR,JPEG,image,jpeg\r\n"
              "out=DOC,MSWD,WDBN,application,msword\r\n"
              "in=WRD,MSWD,,application,msword\r\n"
              "IN=W6,MSWD,W6BN\r\n"
              "in=HTM,,,text,html\r\n"
              "[Other]\r\nin=ZZZ,,,image,gif\r\n");
  }
  MessageDescriptor Part(const std::string& type, const std::string& subtype) {
    MessageDescriptor d;
    d.type = type;
    d.subtype = subtype;
    return d;
  }
};

TEST_F(MappingsTest, ParsesEntries) {
  // The blanks around MSWD are trimmed, so hand-edited lines still match.
  MappingEntry e = ParseMappingEntry("out", "DOC, MSWD ,WDBN,application,msword");
  EXPECT_EQ(e.direction, kMapOut);
  EXPECT_EQ(e.extension, "DOC");
  EXPECT_EQ(e.creator, "MSWD");
  EXPECT_EQ(e.type, "WDBN");
  EXPECT_EQ(e.mimeType, "application");
  EXPECT_EQ(e.mimeSubtype, "msword");
  EXPECT_EQ(ParseMappingEntry("In", "GIF").direction, kMapIn);
  // The keyword is compared whole, not by its beginning: "inbound" is not "in", and an unknown
  // keyword means both directions.
  EXPECT_EQ(ParseMappingEntry("inbound", "GIF").direction, kMapBoth);
  MappingEntry partial = ParseMappingEntry("x", "TXT,,TEXT");
  EXPECT_EQ(partial.type, "TEXT");
  EXPECT_TRUE(partial.mimeType.empty());
  MappingContext context;
  // Nine key lines, seven entries: the "in" lines under [Settings] and [Other] do not count, nor
  // does the comment.
  EXPECT_EQ(LoadMappings(context), 7);
}

TEST_F(MappingsTest, IncomingByMimeType) {
  struct Case {
    std::string type, subtype, extension;
    bool found;
  } cases[] = {
      {"image", "gif", "GIF", true},      // the exact entry beats the type-only one before it
      {"IMAGE", "png", "IMG", true},      // only the type-only entry matches
      {"image", "jpeg", "JPG", true},     // "both" entries serve incoming too
      {"application", "msword", "WRD", true},  // "out" entries do not
      {"audio", "basic", "", false},
  };
  for (const Case& c : cases) {
    // A fresh context for each case keeps an extension found earlier from passing for this one.
    MappingContext context;
    EXPECT_EQ(MapIncomingType(context, Part(c.type, c.subtype)), c.found) << c.type << "/" << c.subtype;
    if (c.found) {
      EXPECT_EQ(context.extension, c.extension) << c.type << "/" << c.subtype;
    }
  }
}

TEST_F(MappingsTest, IncomingByMacType) {
  MappingContext context;
  EXPECT_TRUE(MapMacType(context, "W6BN", "MSWD"));
  EXPECT_EQ(context.extension, "W6");  // creator and type beat creator alone
  // No entry has type XXXX, so WRD, which names a creator and no type, matches. The creator is
  // compared without regard to case.
  EXPECT_TRUE(MapMacType(context, "XXXX", "mswd"));
  EXPECT_EQ(context.extension, "WRD");
  EXPECT_TRUE(MapMacType(context, "JPEG", "JVWR"));
  EXPECT_EQ(context.extension, "JPG");
  EXPECT_FALSE(MapMacType(context, "WDBN", "XXXX"));  // only in an "out" entry
}

TEST_F(MappingsTest, OutgoingByExtension) {
  MappingContext context;
  EXPECT_TRUE(MapOutgoingExtension(context, "doc"));
  EXPECT_EQ(context.mimeType, "application");
  EXPECT_EQ(context.mimeSubtype, "msword");
  EXPECT_EQ(context.creator, "MSWD");
  EXPECT_EQ(context.type, "WDBN");
  MappingContext jpeg;
  // "jpg" finds the "both" entry JPG, so such entries serve outgoing files too.
  EXPECT_TRUE(MapOutgoingExtension(jpeg, "jpg"));
  EXPECT_EQ(jpeg.mimeSubtype, "jpeg");
  MappingContext gif;
  EXPECT_FALSE(MapOutgoingExtension(gif, "gif"));  // an "in" entry
  MappingContext none;
  EXPECT_FALSE(MapOutgoingExtension(none, "xyz"));
}

TEST_F(MappingsTest, AddMappedExtension) {
  MappingContext context;
  context.extension = "GIF";
  std::string name = "pic";
  EXPECT_TRUE(AddMappedExtension(context, name));
  EXPECT_EQ(name, "pic.GIF");
  // Just the last extension is replaced: "old" belongs to the name.
  name = "photo.old.bmp";
  AddMappedExtension(context, name);
  EXPECT_EQ(name, "photo.old.GIF");
  MappingContext empty;
  EXPECT_FALSE(AddMappedExtension(empty, name));
}

}  // namespace
