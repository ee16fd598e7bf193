// Writes the seeds of the table fuzz entry: small tables made by the engine,
// packed as the entry reads its input.
//   xbase_fuzz_seeds <scratch folder> <seed folder>
// A "fp.dbf" with its "fp.fpt" in the scratch folder (an older FoxPro table,
// e.g. written by python3-dbf) becomes a seed too.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "xbase.h"

using namespace telvo::xbase;
static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Option byte, the table's and the index's lengths, then the three files.
static void Pack(const std::string& dir, const std::string& base, unsigned char options, const std::string& out) {
    std::string dbf = Read(dir + "/" + base + ".dbf"), cdx = Read(dir + "/" + base + ".cdx"), fpt = Read(dir + "/" + base + ".fpt");
    std::string s;
    s += char(options);
    s += char(dbf.size() & 255); s += char(dbf.size() >> 8);
    s += char(cdx.size() & 255); s += char(cdx.size() >> 8);
    s += dbf + cdx + fpt;
    std::ofstream(out, std::ios::binary) << s;
    std::printf("%s %zu\n", out.c_str(), s.size());
}
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <scratch folder> <seed folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1], out = argv[2];
    {
        TableDef d;
        d.fields = {{"NAME", FieldType::Character, 20, 0, true}, {"AMOUNT", FieldType::Numeric, 10, 2, true},
                    {"CNT", FieldType::Integer, 0, 0, true},     {"DAY", FieldType::Date, 0, 0, true},
                    {"STAMP", FieldType::DateTime, 0, 0, true},  {"DONE", FieldType::Logical, 0, 0, true},
                    {"NOTE", FieldType::Memo, 0, 0, true},       {"BLOB", FieldType::General, 0, 0, true}};
        d.tags = {{"NAME", "UPPER(NAME)"}, {"DAY", "DTOS(DAY)+NAME"}, {"AMOUNT", "AMOUNT"}};
        Table::Create(dir + "/full.dbf", d);
        Table t;
        t.Open(dir + "/full.dbf");
        const char* names[] = {"Smith", "jones", "Brown", "", "Ünal"};
        for (int i = 0; i < 5; ++i) {
            t.Append();
            t.Field("NAME").SetString(names[i]);
            t.Field("AMOUNT").SetDouble(i * 12.5 - 3);
            t.Field("CNT").SetInteger(i - 2);
            if (i != 3) t.Field("DAY").SetString("02/2" + std::to_string(i) + "/2024");
            t.Field("STAMP").SetString("03/15/2023 18:00:0" + std::to_string(i));
            t.Field("DONE").SetBoolean(i % 2);
            if (i != 2) t.Field("NOTE").SetString(std::string(size_t(i * 40), 'm') + "memo");
            if (i == 1) t.Field("BLOB").SetBytes(std::string("\0\x01\xff", 3));
            t.Post();
        }
        t.Go(2);
        t.Delete();
        t.Close();
        Pack(dir, "full", 0, out + "/full");
        Pack(dir, "full", 1 | 8, out + "/full_append");
    }
    {
        TableDef d;
        d.fields = {{"NAME", FieldType::Character, 30, 0, false}};
        d.tags = {{"NAME", "NAME"}};
        Table::Create(dir + "/deep.dbf", d);
        Table t;
        t.Open(dir + "/deep.dbf");
        for (int i = 0; i < 90; ++i) {
            t.Append();
            char buf[40];
            std::snprintf(buf, sizeof buf, "%c%03d-%x", 'A' + (i * 7) % 26, (i * 37) % 100, i * 2654435761u);
            t.Field("NAME").SetString(buf);
            t.Post();
        }
        t.Close();
        Pack(dir, "deep", 0, out + "/deep");
    }
    {
        TableDef d;
        d.fields = {{"ID", FieldType::Integer, 0, 0, false}, {"VAL", FieldType::Double, 0, 2, true}};
        Table::Create(dir + "/plain.dbf", d);
        Table t;
        t.Open(dir + "/plain.dbf");
        for (int i = 0; i < 3; ++i) {
            t.Append();
            t.Field("ID").SetInteger(i);
            if (i) t.Field("VAL").SetDouble(i / 3.0);
            t.Post();
        }
        t.Close();
        Pack(dir, "plain", 2 | 4 | 8, out + "/plain");
    }
    if (access((dir + "/fp.dbf").c_str(), F_OK) == 0) Pack(dir, "fp", 2, out + "/foxpro");
}
