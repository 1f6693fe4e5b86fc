/*
 * Holds the word lists that scanners match identifiers against. Each list is an array private to
 * this file, published through a read-only span of the same content, so callers see neither the
 * array type nor its length. Lists are split by the kind of word, which lets a scanner choose a
 * token kind from the table that matched. Within one language no word stands in two tables, and a
 * new word should keep it that way, or the order of lookups would start to matter.
 */
#include "quarn/kit/syntax/scan/keywords.hpp"

namespace quarn_kit::syntax::scan::keywords {

namespace {

// Words such as "as", "from", "of" and "async" are also legal names in JavaScript, so a match here
// does not prove a keyword by itself.
constexpr std::string_view JAVASCRIPT_WORDS[] = {
    "as",       "async",    "await",   "break",    "case",   "catch",  "class",  "const",
    "continue", "debugger", "default", "delete",   "do",     "else",   "export", "extends",
    "finally",  "for",      "from",    "function", "if",     "import", "in",     "instanceof",
    "let",      "new",      "of",      "return",   "static", "super",  "switch", "this",
    "throw",    "try",      "typeof",  "var",      "void",   "while",  "with",   "yield"};
// "undefined", "NaN" and "Infinity" are global names in the language rather than literals, but
// they are listed with the literal values.
constexpr std::string_view JAVASCRIPT_LITERAL_WORDS[] = {"true",      "false", "null",
                                                         "undefined", "NaN",   "Infinity"};
// Holds just what TypeScript adds. A lookup here alone misses shared words such as "class" and
// "const", which are in the JavaScript table.
constexpr std::string_view TYPESCRIPT_WORDS[] = {
    "abstract", "asserts",  "declare",   "enum",      "implements", "infer",   "interface",
    "is",       "keyof",    "module",    "namespace", "override",   "private", "protected",
    "public",   "readonly", "satisfies", "type",      "unique"};
// "void", "null" and "undefined" are types as well, but they already stand in the JavaScript
// tables.
constexpr std::string_view TYPESCRIPT_TYPE_WORDS[] = {"any",    "bigint", "boolean", "never",  "number",
                                                      "object", "string", "symbol",  "unknown"};
// Shorter than the JavaScript literals because JSON has no "undefined", "NaN" or "Infinity".
constexpr std::string_view JSON_LITERAL_WORDS[] = {"true", "false", "null"};
// "self" and "Self" are separate entries because Rust gives them different meanings: the receiver
// and the implementing type. "union" is a keyword only in some positions.
constexpr std::string_view RUST_WORDS[] = {
    "as",     "async", "await", "break",  "const",  "continue", "crate", "dyn",    "else",   "enum",
    "extern", "fn",    "for",   "if",     "impl",   "in",       "let",   "loop",   "match",  "mod",
    "move",   "mut",   "pub",   "ref",    "return", "self",     "Self",  "static", "struct", "super",
    "trait",  "type",  "union", "unsafe", "use",    "where",    "while", "yield"};
// Primitive types only; library types such as "String" and "Vec" are not listed.
constexpr std::string_view RUST_TYPE_WORDS[] = {"bool", "char", "f32",  "f64",   "i8",   "i16",
                                                "i32",  "i64",  "i128", "isize", "str",  "u8",
                                                "u16",  "u32",  "u64",  "u128",  "usize"};
constexpr std::string_view RUST_LITERAL_WORDS[] = {"true", "false"};
// Mixes reserved words with contextual ones such as "get", "set", "open" and "lazy", which Swift
// also allows as names. Built-in types such as "Int" have no table.
constexpr std::string_view SWIFT_WORDS[] = {
    "actor",   "any",         "as",       "associatedtype", "async",       "await",     "break",
    "case",    "catch",       "class",    "continue",       "convenience", "default",   "defer",
    "deinit",  "didSet",      "do",       "else",           "enum",        "extension", "fallthrough",
    "final",   "fileprivate", "for",      "func",           "get",         "guard",     "if",
    "import",  "in",          "indirect", "init",           "inout",       "internal",  "is",
    "lazy",    "let",         "mutating", "nonisolated",    "open",        "operator",  "override",
    "private", "protocol",    "public",   "repeat",         "required",    "rethrows",  "return",
    "self",    "Self",        "set",      "some",           "static",      "struct",    "subscript",
    "super",   "switch",      "throw",    "throws",         "try",         "typealias", "unowned",
    "var",     "weak",        "where",    "while",          "willSet"};
constexpr std::string_view SWIFT_LITERAL_WORDS[] = {"true", "false", "nil"};
// These are the 25 reserved words of Go, none of which can be used as a name.
constexpr std::string_view GO_WORDS[] = {
    "break", "case",   "chan",   "const",  "continue", "default", "defer",     "else", "fallthrough",
    "for",   "func",   "go",     "goto",   "if",       "import",  "interface", "map",  "package",
    "range", "return", "select", "struct", "switch",   "type",    "var"};
// Go predeclares these names without reserving them, so a program may legally reuse one for a
// variable.
constexpr std::string_view GO_TYPE_WORDS[] = {
    "any",     "bool",  "byte",   "comparable", "complex64", "complex128", "error", "float32",
    "float64", "int",   "int8",   "int16",      "int32",     "int64",      "rune",  "string",
    "uint",    "uint8", "uint16", "uint32",     "uint64",    "uintptr"};
// "iota" and "nil" are predeclared names, not literals, but they stand for values and are grouped
// with "true" and "false".
constexpr std::string_view GO_LITERAL_WORDS[] = {"true", "false", "nil", "iota"};
// Covers more than one dialect: "ilike", "returning" and "vacuum", for example, are not standard
// SQL. "null", "true" and "false" are in neither SQL table.
constexpr std::string_view SQL_WORDS[] = {
    "add",       "all",       "alter",     "analyze",     "and",          "any",        "as",
    "asc",       "begin",     "between",   "by",          "cascade",      "case",       "check",
    "column",    "commit",    "conflict",  "constraint",  "create",       "cross",      "database",
    "declare",   "default",   "delete",    "desc",        "distinct",     "do",         "drop",
    "else",      "end",       "except",    "exists",      "explain",      "fetch",      "filter",
    "first",     "for",       "foreign",   "from",        "full",         "function",   "grant",
    "group",     "having",    "if",        "ilike",       "in",           "index",      "inner",
    "insert",    "intersect", "into",      "is",          "join",         "key",        "language",
    "lateral",   "left",      "like",      "limit",       "materialized", "next",       "not",
    "nothing",   "offset",    "on",        "only",        "or",           "order",      "outer",
    "over",      "partition", "primary",   "procedure",   "recursive",    "references", "rename",
    "replace",   "return",    "returning", "returns",     "revoke",       "right",      "rollback",
    "rows",      "schema",    "select",    "set",         "some",         "table",      "temp",
    "temporary", "then",      "to",        "transaction", "trigger",      "truncate",   "union",
    "unique",    "update",    "using",     "vacuum",      "values",       "view",       "when",
    "where",     "window",    "with"};
// Each entry is a single word, so "double precision" is covered by two entries.
constexpr std::string_view SQL_TYPE_WORDS[] = {
    "bigint", "bigserial", "blob",        "bool",      "boolean", "bytea",   "char",     "character",
    "date",   "decimal",   "double",      "float",     "int",     "integer", "interval", "json",
    "jsonb",  "money",     "numeric",     "precision", "real",    "serial",  "smallint", "text",
    "time",   "timestamp", "timestamptz", "tinyint",   "uuid",    "varchar"};
// Besides the reserved words, this has builtins that steer control flow or variables, such as
// "exit", "export" and "shift". Ordinary commands such as "echo" and "cd" are left out.
constexpr std::string_view SHELL_WORDS[] = {
    "if",     "then",  "else",     "elif",    "fi",       "for",    "while", "until",   "do",
    "done",   "case",  "esac",     "in",      "function", "select", "time",  "return",  "exit",
    "export", "local", "readonly", "declare", "unset",    "shift",  "break", "continue"};
// "self" and "cls" are conventions, not reserved words. "match" and "case" are missing on purpose:
// the Python scanner accepts them by their place in the line, and it keeps "True", "False" and
// "None" in a list of its own.
constexpr std::string_view PYTHON_WORDS[] = {
    "and",   "as",     "assert", "async", "await",  "break",    "class", "cls",  "continue",
    "def",   "del",    "elif",   "else",  "except", "finally",  "for",   "from", "global",
    "if",    "import", "in",     "is",    "lambda", "nonlocal", "not",   "or",   "pass",
    "raise", "return", "self",   "try",   "while",  "with",     "yield"};
constexpr std::string_view PYTHON_TYPE_WORDS[] = {"bool",  "bytearray", "bytes", "complex", "dict",
                                                  "float", "frozenset", "int",   "list",    "object",
                                                  "set",   "str",       "tuple", "type"};

} // namespace

// The header's extern declarations give these constants external linkage; a namespace-level const
// would otherwise be local to this file. The spans point at arrays with static storage, so they
// stay valid for the whole program, and their lengths follow the arrays when words are added.
const Table JAVASCRIPT = JAVASCRIPT_WORDS;
const Table JAVASCRIPT_LITERALS = JAVASCRIPT_LITERAL_WORDS;
const Table TYPESCRIPT = TYPESCRIPT_WORDS;
const Table TYPESCRIPT_TYPES = TYPESCRIPT_TYPE_WORDS;
const Table JSON_LITERALS = JSON_LITERAL_WORDS;
const Table RUST = RUST_WORDS;
const Table RUST_TYPES = RUST_TYPE_WORDS;
const Table RUST_LITERALS = RUST_LITERAL_WORDS;
const Table SWIFT = SWIFT_WORDS;
const Table SWIFT_LITERALS = SWIFT_LITERAL_WORDS;
const Table GO = GO_WORDS;
const Table GO_TYPES = GO_TYPE_WORDS;
const Table GO_LITERALS = GO_LITERAL_WORDS;
const Table SQL = SQL_WORDS;
const Table SQL_TYPES = SQL_TYPE_WORDS;
const Table SHELL = SHELL_WORDS;
const Table PYTHON = PYTHON_WORDS;
// The Python scanner asks this table after the keywords and after its check for a name following
// "def", so "def list" still colours "list" as a function.
const Table PYTHON_TYPES = PYTHON_TYPE_WORDS;

} // namespace quarn_kit::syntax::scan::keywords
