#include "readers.h"

namespace telvo::feeds {

// Each of the three simple parsers generates by starting a new document on its feed.
void SimpleParserRSS::Generate() { feed_.NewDocument(); }
void SimpleParserRDF::Generate() { feed_.NewDocument(); }
void SimpleParseriTunes::Generate() { feed_.NewDocument(); }

}  // namespace telvo::feeds
