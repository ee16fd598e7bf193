// Stand-in for the programs the menu starts: records its arguments as
// "<length>:<bytes>" lines and the list file it was given, into the file
// $TELVO_RECORD (written whole, then renamed into place).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("TELVO_RECORD");
    if (!out) return 1;
    std::string data;
    for (int i = 1; i < argc; ++i) data += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
    data += "--list--\n";
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        data += s.str();
    }
    const std::string tmp = std::string(out) + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
