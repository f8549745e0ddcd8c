/*
 * Tests the JSON writer's escaping, number format and indentation, and the codec's round trips,
 * lenient reading, null versus empty lists and key sorting, using the record types from
 * records_json.h. Expected outputs are complete literal texts, so any change in key order or
 * spacing shows as a failed comparison.
 */
#include "core/json_codec.h"

#include <gtest/gtest.h>

#include "core/records_json.h"

namespace talu {
namespace {

TEST(JsonWriterTest, EscapesTexts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote\" back\\ nl\n tab\t cr\r", R"("quote\" back\\ nl\n tab\t cr\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01"
       "bin",
       R"("\u0001bin")"},
      {"\x1f", R"("\u001f")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFFx", R"("bad\ufffdx")"},
      {"cut\xC3", R"("cut\ufffd")"},
      {"overlong\xC0\xAF", R"("overlong\ufffd\ufffd")"},
      {"surrogate\xED\xA0\x80", R"("surrogate\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::AppendEscaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
    // AppendEscaped's output and EscapedSize's prediction must agree in every case, the two quotes
    // included.
    EXPECT_EQ(json::EscapedSize(c.in), c.out.size()) << c.in;
  }
}

// Plain text is skipped a word at a time: every special byte is found wherever it stands
// within and across those words, and the characters beside the specials' values stay plain.
TEST(JsonWriterTest, EscapesSpecialsAtEveryPosition) {
  struct Case {
    std::string in;
    std::string out;
  };
  // DEL, valid multibyte text and the listed punctuation are expected unchanged, which checks that
  // the word test does not flag them.
  const Case specials[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"<", R"(\u003c)"},
      {">", R"(\u003e)"},
      {"&", R"(\u0026)"},
      {"\n", R"(\n)"},
      {"\x1f", R"(\u001f)"},
      {std::string("\0", 1), R"(\u0000)"},
      {"\x7f", "\x7f"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", R"(\ufffd)"},
      {"\xE2\x80\xA8", R"(\u2028)"},
      {" !#%';=?@[]^`{}~", " !#%';=?@[]^`{}~"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz";
  for (const auto& c : specials) {
    // Offsets 0 to 17, with 17 letters around the special, place it at every position of an 8-byte
    // word and in the shorter tail. Example: at 9 the input is 9 letters, the special, then 8
    // letters.
    for (size_t at = 0; at <= 17; ++at) {
      std::string in = plain.substr(0, at) + c.in + plain.substr(at, 17 - at);
      std::string expected = "\"" + plain.substr(0, at) + c.out + plain.substr(at, 17 - at) + "\"";
      std::string out;
      json::AppendEscaped(out, in);
      EXPECT_EQ(out, expected) << at;
      EXPECT_EQ(json::EscapedSize(in), expected.size()) << at;
    }
  }
}

TEST(JsonWriterTest, Numbers) {
  struct Case {
    double in;
    const char* out;
  };
  // Values from 1e-6 up to below 1e21 are written in fixed form, and others with an exponent
  // without a leading zero: 1e-7 rather than 1e-07, and 1e21 as 1e+21.
  const Case cases[] = {
      {0, "0"},        {2.5, "2.5"},           {228, "228"},   {1e20, "100000000000000000000"},
      {1e21, "1e+21"}, {0.000001, "0.000001"}, {1e-7, "1e-7"}, {-1.5e-10, "-1.5e-10"},
      {0.1, "0.1"}};
  for (const auto& c : cases) {
    std::string out;
    json::AppendDouble(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonCodecTest, ConnectionRoundTripAndOmittedTime) {
  Connection c;
  c.Id = "a";
  c.DatabaseType = "postgres";
  c.Port = "5432";
  std::string text = json::Encode(c);
  // Fields come in table order and empty strings are still written. LastConnectedAt is absent
  // while it holds 0.
  EXPECT_EQ(text,
            R"({"id":"a","database_type":"postgres","name":"","dsn":"","username":"",)"
            R"("hostname":"","port":"5432","password":"","initial_database":"","ssl_mode":"",)"
            R"("color":"","enable_ssh_tunnelling":false,"ssh_tunnel_info":{"hostname":"",)"
            R"("port":"","username":"","password":"","private_key":"","pass_phrase":""},)"
            R"("parent_group_id":""})");
  // A non-zero time is written, so the round trip also covers the field that is left out when
  // empty.
  c.LastConnectedAt = 17;
  auto back = json::Decode<Connection>(json::Encode(c));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
}

TEST(JsonCodecTest, LenientReading) {
  // Unknown keys ignored, keys matched ignoring case, wrong types left empty, the rest read.
  auto c = json::Decode<Connection>(
      R"({"ID":"x","database_type":5,"Name":"n","port":"1","enable_ssh_tunnelling":"yes",)"
      R"("unknown":{"a":[1]},"last_connected_at":12})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Id, "x");
  // 5 is a number, so the string stays empty without failing the lenient decode.
  EXPECT_EQ(c->DatabaseType, "");
  EXPECT_EQ(c->Name, "n");
  EXPECT_EQ(c->Port, "1");
  // "yes" is not a bool, so the field keeps false.
  EXPECT_FALSE(c->EnableSSHTunnelling);
  EXPECT_EQ(c->LastConnectedAt, 12);
  EXPECT_EQ(c->SSHTunnelInfo, SSHTunnelInfo{});

  // In strict mode the numeric port is a type mismatch, so the whole decode fails.
  EXPECT_FALSE(json::Decode<Connection>(R"({"port":1})", json::Strictness::kStrict));
  EXPECT_FALSE(json::Decode<Connection>("not json"));
  // An array at the top level cannot fill a record, which is an error even when reading leniently.
  EXPECT_FALSE(json::Decode<Connection>("[1,2]"));
}

TEST(JsonCodecTest, ExactKeyWinsOverFoldedKey) {
  // "NAME" has no exact match, so it is read folded first. "name" then matches exactly and
  // overwrites it, which leaves "exact".
  auto c = json::Decode<ResourceGroup>(R"({"NAME":"folded","name":"exact"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Name, "exact");
}

TEST(JsonCodecTest, NullVersusEmptyLists) {
  QueryResult failed;
  failed.SessionId = "s";
  failed.QueryId = "q";
  // An unset ResultSet is written as null, emplace gives a list written as [], and the added
  // item's own unset columns list is written as null again.
  EXPECT_NE(json::Encode(failed).find(R"("resultSet":null)"), std::string::npos);
  QueryResult ok;
  ok.ResultSet.emplace();
  EXPECT_NE(json::Encode(ok).find(R"("resultSet":[])"), std::string::npos);
  QueryResultItem item;
  ok.AddItemToResultSet(item);
  EXPECT_NE(json::Encode(ok).find(R"("resultSet":[{"columns":null)"), std::string::npos);
}

TEST(JsonCodecTest, MapsAndAnyValuesSortKeys) {
  UserConfig c;
  c.Theme = "dark";
  // The members are read in the order zeta, alpha, mid but written sorted, and the nested object's
  // keys are sorted too, so alpha's b and a swap places.
  auto extra = json::Parse(R"({"zeta":1,"alpha":{"b":2.5,"a":[true,null]},"mid":"x"})");
  ASSERT_TRUE(extra);
  c.Extra.emplace();
  for (const auto& kv : extra->get_object()) (*c.Extra)[std::string(kv.key())] = kv.value();
  // maxResultRows holds 1000000 without being set here, and it is written because that field is
  // not left out.
  EXPECT_EQ(json::Encode(c), R"({"theme":"dark","showLineNumbers":false,"enableVimMode":false,)"
                             R"("defaultExportDirectory":"","useNativeMenus":false,)"
                             R"("maxResultRows":1000000,)"
                             R"("extra":{"alpha":{"a":[true,null],"b":2.5},"mid":"x","zeta":1}})");
}

TEST(JsonCodecTest, IndentedFormKeepsEmptyContainersCompact) {
  SystemConfig c;
  c.DisabledExtensions.emplace();
  c.Version = 1;
  c.UpdateURL = "https://u";
  // With indent 1 each member starts a new line one space deeper. An empty list closes right after
  // it opens, because no member was written, which gives [].
  EXPECT_EQ(json::EncodeIndented(c),
            "{\n \"disabledExtensions\": [],\n \"windowWidthAndHeight\": null,\n"
            " \"leftAndTop\": null,\n \"version\": 1,\n \"update_url\": \"https://u\"\n}");
}

TEST(RecordsTest, CellMarkersAndStatusTexts) {
  // A cell holding exactly one NUL byte is a null marker. A longer text starting with NUL is not,
  // and neither is the empty text.
  EXPECT_TRUE(IsNullCell(std::string("\0", 1)));
  EXPECT_FALSE(IsNullCell(std::string("\0x", 2)));
  EXPECT_FALSE(IsNullCell(""));
  EXPECT_EQ(QueryStatusText(2), "waiting for more");
  // Code 7 has no text of its own and gives "unknown".
  EXPECT_EQ(QueryStatusText(7), "unknown");
}

}  // namespace
}  // namespace talu
