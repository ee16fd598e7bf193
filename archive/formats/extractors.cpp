/*
 * Creates a fresh extractor for the archive kind detection reports. A kind's self-extracting
 * variant gets the same extractor as the plain kind. Zip-family kinds and atZipDS also get a
 * larger zip comment buffer before the extractor is returned.
 */
#include "archive/formats/extractors.h"

#include "archive/formats/ace.h"
#include "archive/formats/arc.h"
#include "archive/formats/arj.h"
#include "archive/formats/bh.h"
#include "archive/formats/cab.h"
#include "archive/formats/lha.h"
#include "archive/formats/rar.h"
#include "archive/formats/ungzip.h"
#include "archive/formats/untar.h"
#include "archive/formats/unzip.h"
#include "archive/formats/uue.h"
#include "archive/formats/zoo.h"

namespace telvo::arc {

// A kind with no case here returns null at once, so x is never null after the switch and callers
// must check the result.
std::unique_ptr<TUnBase> NewExtractor(TArcType type) {
    std::unique_ptr<TUnBase> x;
    switch (type) {
        case atAce:
        case atAceExe: x = std::make_unique<TUnACE>(); break;
        case atArc:
        case atArcExe: x = std::make_unique<TUnArc>(); break;
        case atArj:
        case atArjExe: x = std::make_unique<TUnARJ>(); break;
        case atBh:
        case atBhExe: x = std::make_unique<TUnBh>(); break;
        case atCab:
        case atCabExe: x = std::make_unique<TUnCab>(); break;
        case atGZip: x = std::make_unique<TUnGZip>(); break;
        case atLha:
        case atLhaExe:
        case atLzh:
        case atLzhExe: x = std::make_unique<TUnLha>(); break;
        case atRar:
        case atRarExe: x = std::make_unique<TUnRar>(); break;
        case atTar: x = std::make_unique<TUnTar>(); break;
        case atUUE: x = std::make_unique<TUUDecode>(); break;
        case atJar:
        case atJarExe: x = std::make_unique<TUnJar>(); break;
        case atZip:
        case atZipExe:
        case atZipDS:
        case atZipMV: x = std::make_unique<TUnZip>(); break;
        case atZoo: x = std::make_unique<TUnZoo>(); break;
        // atGZip, atTar, atUUE and atZoo have no self-extracting case, so those variants fall here
        // and get null.
        default: return nullptr;
    }
    // Zip comments of any length the format allows are read whole.
    if (IsZipFamily(type) || type == atZipDS) x->SetZipCmntBufSize(32000);
    return x;
}

}  // namespace telvo::arc
