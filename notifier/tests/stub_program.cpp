// Records its arguments, one per line, into the file named by
// TELVOPOP_STUB_OUT, so a test sees exactly what arrived.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* out = std::getenv("TELVOPOP_STUB_OUT");
    if (!out) return 2;
    std::ofstream f(out, std::ios::app);
    f << "argc=" << argc - 1 << "\n";
    for (int i = 1; i < argc; ++i) f << "[" << argv[i] << "]\n";
    return 0;
}
