/*
 * Defines the layouts of the tables a new data folder starts with, and writes them out. Fields
 * turns a compact "NAME type" spec into a TableDef, and Repeat builds runs of same-typed entries
 * for it. Build lists each table with its alias, layout, optional tags and a trailing count.
 * PristineTables caches that list once, and WritePristineTables creates each .dbf file and appends
 * that count of blank records.
 */
#include <sstream>

#include "xbase.h"

namespace telvo::xbase {

namespace {

// "NAME type" entries: C<width>, I, F (float), L, D, T, M, G.
TableDef Fields(const std::string& spec, std::vector<TagDef> tags = {}) {
    // Reads whitespace-separated name/type pairs until extraction fails, so a final name without a
    // type is dropped.
    TableDef d;
    std::istringstream in(spec);
    std::string name, type;
    while (in >> name >> type) {
        FieldDef f;
        f.name = name;
        // Only the first letter is switched on. "ZIP C10" gives a Character field 10 wide; other
        // letters keep FieldDef's default width.
        switch (type[0]) {
        case 'C':
            f.type = FieldType::Character;
            // A bare "C" makes stoi throw std::invalid_argument out of Fields.
            f.width = std::stoi(type.substr(1));
            break;
        case 'I': f.type = FieldType::Integer; break;
        case 'F':
            f.type = FieldType::Double;
            // Every F field, such as TAXRATE1, gets four decimals.
            f.decimals = 4;
            break;
        case 'L': f.type = FieldType::Logical; break;
        case 'D': f.type = FieldType::Date; break;
        case 'T': f.type = FieldType::DateTime; break;
        case 'M': f.type = FieldType::Memo; break;
        case 'G': f.type = FieldType::General; break;
        default: throw Error("bad pristine field type " + type);
        }
        d.fields.push_back(f);
    }
    d.tags = std::move(tags);
    return d;
}

// Repeat({"A","B"}, "L") gives "A L B L ". The trailing space lets the result be joined straight
// onto the next literal.
std::string Repeat(std::initializer_list<const char*> names, const char* type) {
    std::string s;
    for (auto n : names) s += std::string(n) + " " + type + " ";
    return s;
}

std::vector<PristineTable> Build() {
    std::vector<PristineTable> t;
    // Each literal piece ends in a space, as Repeat's output does. A missing space would glue two
    // tokens together and shift every later name/type pair.
    t.push_back({"addrbook",
                 Fields("UNIQUE_ID C18 PARENTID C18 MYID I DIRTY L DEL L BATCHNO C14 MR_MS C10 " +
                        Repeat({"CTIME", "ETIME", "MTIME"}, "T") +
                        "RECTYPE C10 PUB_STATUS F COMPANY C50 NAME C50 USER C12 PAGER C42 MIDDLENAME C40 "
                        "SURNAME C40 ADDR1 C50 ADDR2 C30 ADDR3 C30 BUSADDR1 C50 BUSADDR2 C30 BUSADDR3 C30 "
                        "BUSADDR4 C30 CITY C30 BUSCITY C30 STATE C20 BUSSTATE C20 ZIP C10 BUSZIP C10 "
                        "COUNTRY C25 BUSCOUNTRY C10 IDSTATUS C25 " +
                        Repeat({"PHONE", "BUSPHONE", "FAX", "BUSFAX", "HOME_PHONE", "MOBILPHONE"}, "C20") +
                        Repeat({"EMAIL", "EMAIL2", "EMAIL3"}, "C42") +
                        Repeat({"LAST_MEET", "LAST_REACH", "LAST_ATMPT", "LTTR_DATE"}, "D") +
                        "TITLE C50 ASSISTANT C50 LAST_RSLTS C75 REFER_BY C30 ALTADDR1 C50 ALTADDR2 C30 "
                        "ALTCITY C30 ALTSTATE C20 ALTZIP C10 ALTCOUNTRY C25 ALTPHONE C42 NAME2 C50 TITLE2 C50 "
                        "PHONE2 C42 NAME3 C50 TITLE3 C50 PHONE3 C42 " +
                        Repeat({"EXT", "FAX_EXT", "ALTEXT", "PHONE2_EXT", "PHONE3_EXT"}, "C8") +
                        "ASST_TITLE C50 ASST_PHONE C42 ASST_EXT C8 DEPARTMENT C30 DIVISION C30 SPOUSE C50 "
                        "CREATOR C50 OWNER C50 URL C75 BIRTHDAY D ALT1REACH C8 ALT2REACH C8 TICKERSYM C12 "
                        "CONT_TYPE F HASHNUM C10 DISCPERC F VATNUMBER C20 SHPMR_MS C10 " +
                        Repeat({"SHPNAME", "SHPSURNAME", "SHPCOMPANY", "SHPADDR1", "SHPADDR2"}, "C40") +
                        "SHPCITY C30 SHPSTATE C30 SHPZIP C10 SHPCOUNTRY C25 " +
                        Repeat({"APPLYTAX1", "APPLYTAX2", "APPLYTAX3"}, "L") +
                        Repeat({"CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"}, "C30") +
                        "CUSTIMG1 G CUSTNOTES M CATEGORY I NEXT_MEET D"),
                 0});
    t.push_back({"taskpad",
                 Fields("TASKID C38 DUEDATE T COMPDATE T SUBJECT C50 COMPLETED L CATEGORY C20 NOTE M "
                        "RESOLUTION M PRIORITY I USERNAME C15 STATUS C12"),
                 0});
    // The only table here tagged on its own key column, ID.
    t.push_back({"events",
                 Fields("ID C38 PARENTID C38 FLDTYPE I ACTFINISH I ACTSTART I START T FINISH T OPTIONS I "
                        "CAPTION C254 RECINDEX I RECINFO G RESID I LOCATION C254 REMDATE T REMMINUTES I "
                        "STATE I LABELCOL I UNIQUE_ID C18 PRIORITY C20 COMPLETED L CONTACT C50 ICONINDEX I "
                        "MESS M",
                        {{"ID", "ID"}}),
                 0});
    // Alone among these tables in having a trailing count of 1, so it is written with one blank
    // record.
    t.push_back({"global",
                 Fields("SMSAUTH M " + Repeat({"SMSAPPID", "SMSUSER", "SMSPASSW"}, "C30") + "SMSCOUNTRY C60 " +
                        Repeat({"SMSNUMBER", "SMSREPLYTO", "SMSFORMATN", "SMSREGION"}, "C30") +
                        Repeat({"SMSURL", "SMSGETINBX", "SMSGETCRED", "SMSQRYID"}, "M") + "SMSVOUCHER C30 " +
                        Repeat({"COMPANY", "ADDRESS1", "ADDRESS2", "ADDRESS3"}, "C40") + "TERMS C30 " +
                        Repeat({"FIRSTNAME", "LASTNAME", "CITY", "STATE"}, "C40") +
                        "ZIP C20 PHONE C30 PHONEEXT C20 " +
                        Repeat({"FAX", "EMAIL", "MOBILE", "WEBSITE", "COUNTRY", "TAXCOUNTRY", "TAXTYPE"}, "C30") +
                        "TAXINCLUDE L TAXREGIST L TAXNAME1 C30 TAXRATE1 F TAXNAME2 C30 TAXRATE2 F "
                        "TAXAPPLY2 C30 TAXNAME3 C30 TAXRATE3 F TAXNUMBER C30 INVPREFIX C10 NEXTINV I "
                        "ORDPREFIX C10 QUOPREFIX C10 CURRCODE C3 REP_ID C20 " +
                        Repeat({"SHIPSTATUS", "FOB", "SHIPVIA"}, "C30") + "DEFCOUNTRY C25 " +
                        Repeat({"DEFSTATUS", "DEFCITY", "DEFSTATE", "DEFZIP"}, "C30") +
                        "LASTEMAIL C32 LASTSMS C32 " + Repeat({"ATSTARTUP", "AUTOEMAIL", "AUTOSMS"}, "L") +
                        "POLLINTER I BEHAVIOUR C30 " +
                        Repeat({"CLSETOTRAY", "STRTINTRAY", "SHOWSETUP", "SHOWCLTRAY", "SHOWADVISE", "ALLOWLARGE"},
                               "L") +
                        "PHONFORMAT C20 SHOWSHIP L " + Repeat({"INVHEAD", "ORDHEAD", "QUOHEAD"}, "C30") +
                        "STDTERMS M CURSYMBOL C5 NOTAXIFNUM L CALSYNC T TASKSYNC T PAPERSIZE C20 "
                        "MARGMARKUP C10 MARGINPERC F AUTOADDUDF L USERNAME C30 PASSWORD C30"),
                 1});
    t.push_back({"resource", Fields("RESID I RESCOLOR C7 RESIMAGE I RESNAME C254 ACTIVE L"), 0});
    // These two action tables are tagged on the id column that links them to events or tasks.
    t.push_back({"aactions",
                 Fields("DESC C40 URL C160 DATECOMP T DURATION T COMPLETED L EVENTID C38 UNIQUE_ID C18 "
                        "COMMENT M",
                        {{"eventID", "EVENTID"}}),
                 0});
    t.push_back({"tactions",
                 Fields("TASKID C38 UNIQUE_ID C18 DESC C40 URL C160 DATECOMP T DURATION T COMPLETED L "
                        "COMMENT M",
                        {{"taskID", "TASKID"}}),
                 0});
    t.push_back({"Projects", Fields("CLIENT C30 PROJECT C30"), 0});
    t.push_back({"CalTasks", Fields("TASKNAME C30"), 0});
    t.push_back({"passw", Fields("GROUP C40 TITLE C40 USERNAME C30 PASSWORD C60 URL C80 IMG I"), 0});
    t.push_back({"holiday", Fields("THEDATE C8 DESCRIPT C50 SHOWDATE D CODE C2"), 0});
    return t;
}

}  // namespace

// Built on the first call only; the local static's initialisation is thread-safe, and the list
// lives until the program exits.
const std::vector<PristineTable>& PristineTables() {
    static const std::vector<PristineTable> tables = Build();
    return tables;
}

// The folder must already exist; mkdata creates it first. Each table goes to folder/alias.dbf,
// keeping the alias's case.
void WritePristineTables(const std::string& folder) {
    for (const auto& p : PristineTables()) {
        std::string path = folder + "/" + p.alias + ".dbf";
        Table::Create(path, p.def);
        // Tables with no blank records are never opened after Create.
        if (p.blankRecords == 0) continue;
        Table t;
        t.Open(path, false);
        // Each Append followed by Post adds one blank record.
        for (int i = 0; i < p.blankRecords; ++i) {
            t.Append();
            t.Post();
        }
    }
}

}  // namespace telvo::xbase
