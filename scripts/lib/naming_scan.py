"""The declarations the naming scheme covers, read from the tokens of one file.

Enumerators (in any scope), constants at namespace scope and static data members that are
constants: what clang-tidy's readability-identifier-naming calls enum constants, global constants
and class constants. A constant is a variable whose own type is const: `constexpr`, or `const` on
the object itself (`const int`, `char* const`, `const char* const`), not on what it points or
refers to (`const char*`, `const T&`). Function bodies declare no such names but enumerators
(a local class can't hold a static member, and local constants are free).

The preprocessor is not run: every branch of an `#if` is read, and a name a macro would declare
is not seen (the tree has none); `--clang` reads with clang-tidy instead.
"""

import re

TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<text>(?:u8|u|U|L)?(?:"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'))
  | (?P<directive>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<mark>::|->|\.\.\.|&&|\|\||<<|\S)
""", re.S | re.M | re.X)

CLOSES = {"(": ")", "[": "]", "{": "}"}
# Words after which a parenthesis holds no parameters.
NOT_CALLED = {"alignas", "decltype", "__attribute__", "__declspec", "sizeof", "alignof", "noexcept",
              "typeof", "__typeof__", "throw", "requires", "_Alignas", "static_assert", "explicit"}
# What may stand between a declaration's type and its name, binding to the name.
POINTER = {"*", "&", "&&", "const", "volatile", "__restrict", "__restrict__"}
KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "char8_t",
    "char16_t", "char32_t", "class", "concept", "const", "consteval", "constexpr", "constinit",
    "const_cast", "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr", "operator",
    "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short",
    "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template",
    "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while"}
# A word that starts the initializer of a variable rather than a parameter's type.
STARTS_VALUE = {"true", "false", "nullptr", "this", "sizeof", "alignof", "new", "static_cast",
                "reinterpret_cast", "const_cast", "dynamic_cast", "typeid"}


class Unfollowed(Exception):
    """The file's brackets don't pair up, so its scopes can't be told apart."""

    def __init__(self, offset, why):
        super().__init__(why)
        self.offset = offset


class Scan:
    """Finds, in one file's text, each declaration the scheme covers: `found` holds (offset of
    the name, name, kind, key) with kind "enum constant", "global constant" or "class constant",
    and for a namespace constant's definition its key (namespaces, name); `externs` holds the
    keys of the namespace constants declared `extern`. A definition whose key some file declares
    `extern` is the same constant, checked where it is declared."""

    def __init__(self, text):
        self.tokens = []
        self.offsets = []
        self.words = []
        for m in TOKEN.finditer(text):
            kind = m.lastgroup
            if kind in ("comment", "directive"):
                continue
            self.tokens.append('""' if kind in ("raw", "text") else m.group(0))
            self.offsets.append(m.start())
            self.words.append(kind == "word")
        self.pair = self._pairs()
        self.found = []
        self.externs = set()
        self._enumerators()
        self._scope(0, len(self.tokens), "namespace", ())

    def _pairs(self):
        pair = {}
        open_at = []
        for i, t in enumerate(self.tokens):
            if t in CLOSES:
                open_at.append(i)
            elif t in (")", "]", "}"):
                if not open_at or CLOSES[self.tokens[open_at[-1]]] != t:
                    raise Unfollowed(self.offsets[i], f"'{t}' closes nothing open")
                pair[open_at.pop()] = i
        if open_at:
            raise Unfollowed(self.offsets[open_at[-1]], f"'{self.tokens[open_at[-1]]}' is never closed")
        return pair

    def t(self, i):
        return self.tokens[i] if i < len(self.tokens) else ""

    def word(self, i):
        return i < len(self.tokens) and self.words[i] and self.tokens[i] not in KEYWORDS

    def macro(self, i):
        """Whether the token at i is named as the tree names macros (and nothing else)."""
        return self.word(i) and re.fullmatch(r"[A-Z][A-Z0-9_]*", self.tokens[i]) is not None

    def after(self, i):
        """The index after the group that opens at i, or after the token at i."""
        return self.pair[i] + 1 if i in self.pair else i + 1

    def after_angles(self, i):
        """The index after the template arguments that open at i."""
        depth = 0
        while i < len(self.tokens):
            t = self.tokens[i]
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
                if depth == 0:
                    return i + 1
            elif t in (";", "{", "}") or t in (")", "]"):
                break
            i = self.after(i)
        raise Unfollowed(self.offsets[min(i, len(self.offsets) - 1)], "template arguments never closed")

    def statement_end(self, i, end):
        """The index after the `;` that ends the statement at i."""
        while i < end and self.tokens[i] != ";":
            i = self.after(i)
        return i + 1

    # Enumerators, wherever their enum is.
    def _enumerators(self):
        for i, t in enumerate(self.tokens):
            if t != "enum":
                continue
            k = i + 1
            if self.t(k) in ("class", "struct"):
                k += 1
            while self.t(k) == "[":  # attributes
                k = self.after(k)
            while self.word(k) or self.t(k) == "::":
                k += 1
            if self.t(k) == ":":  # the underlying type
                k += 1
                while self.t(k) not in ("{", ";", ""):
                    k = self.after_angles(k) if self.t(k) == "<" else self.after(k)
            if self.t(k) != "{":
                continue  # a declaration without its list, or a type named for a variable
            for start, stop in self.items(k + 1, self.pair[k]):
                if start < stop and self.word(start) and self.t(start + 1) != "(":
                    self.found.append((self.offsets[start], self.tokens[start], "enum constant", None))

    def items(self, i, end):
        """(start, stop) of each comma-separated item between i and end."""
        start = i
        while i < end:
            if self.tokens[i] == ",":
                yield start, i
                start = i + 1
            i = self.after(i)
        yield start, end

    # Declarations at namespace and class scope.
    def _scope(self, i, end, kind, path):
        while i < end:
            i = self._declaration(i, end, kind, path)

    def _declaration(self, i, end, kind, path):
        t = self.t
        while True:
            if t(i) == ";":
                return i + 1
            if t(i) == "template" and t(i + 1) == "<":
                i = self.after_angles(i + 1)
            elif t(i) == "requires":
                i = self.after_constraint(i + 1)
            elif t(i) == "[" and t(i + 1) == "[":
                i = self.after(i)
            elif t(i) in ("__attribute__", "__declspec") and t(i + 1) == "(":
                i = self.after(i + 1)
            elif self.macro(i) and t(i + 1) == "(" and (self.word(self.after(i + 1)) or
                                                        t(self.after(i + 1)) in ("[", "constexpr", "const", "static",
                                                                                 "inline", "constinit", "extern")):
                i = self.after(i + 1)  # a macro's use before a declaration: KX_ALIGNED(8) constexpr ...
            elif t(i) in ("public", "private", "protected") and t(i + 1) == ":":
                i += 2
            elif t(i) == "export" or (t(i) == "inline" and t(i + 1) == "namespace"):
                i += 1
            else:
                break
        if t(i) == "namespace":
            k = i + 1
            names = []
            while t(k) not in ("{", "=", ";", ""):
                if self.word(k):
                    names.append(t(k))
                k = self.after(k)
            if t(k) != "{":
                return self.statement_end(k, end)
            self._scope(k + 1, self.pair[k], "namespace", path + tuple(names))
            return self.pair[k] + 1
        if t(i) == "extern" and t(i + 1) == '""' and t(i + 2) == "{":
            self._scope(i + 3, self.pair[i + 2], "namespace", path)
            return self.pair[i + 2] + 1
        if t(i) in ("using", "typedef", "static_assert", "concept", "template", "asm") or \
                (t(i) == "extern" and t(i + 1) == "template"):
            return self.statement_end(i, end)
        return self._entity(i, end, kind, path)

    def after_constraint(self, i):
        """The index after a requires-clause's constraint that starts at i."""
        while True:
            if self.t(i) == "(":
                i = self.after(i)
            else:
                while self.word(i) or self.t(i) in ("::", "<", "typename", "true", "false"):
                    i = self.after_angles(i) if self.t(i) == "<" else i + 1
            if self.t(i) not in ("&&", "||"):
                return i
            i += 1

    def _head(self, i, end):
        """The units (token indices; a bracket or angle group by its first) from i up to what ends
        a declaration's head, that index, and whether the head declares a function."""
        units = []
        function = False
        t = self.t
        while i < end and t(i) not in (";", "=", ",", "{", ":"):
            if t(i) == "operator":
                units.append(i)
                i += 1
                if t(i) == "(":
                    i = self.after(i)
                elif self.word(i) or t(i) in KEYWORDS:  # a conversion, new or delete
                    while i < end and t(i) not in ("(", ";"):
                        i = self.after_angles(i) if t(i) == "<" else self.after(i)
                else:
                    while i < end and t(i) not in ("(", ";"):
                        i = self.after(i) if t(i) == "[" else i + 1
                function = True
                continue
            if t(i) == "(" and units and not function and self.calls(units[-1], i):
                if not self.declares_function(i):
                    break  # a variable's direct initializer
                function = True
            units.append(i)
            i = self.after_angles(i) if t(i) == "<" and units[:-1] else self.after(i)
        return units, i, function

    def calls(self, before, paren):
        """Whether the parenthesis at `paren`, after the unit at `before`, holds a function's
        parameters (or a variable's direct initializer)."""
        t = self.tokens[before]
        if self.is_declarator_group(paren):
            return False
        if t == "<":  # a template's arguments: foo<T>(...)
            return True
        return self.word(before) and t not in NOT_CALLED

    def is_declarator_group(self, paren):
        """A parenthesized declarator: (*name), (&name), (Class::*name)."""
        k = paren + 1
        while self.word(k) or self.t(k) == "::":
            if self.t(k) == "::" and self.t(k + 1) == "*":
                return True
            k += 1
        return k == paren + 1 and self.t(k) in ("*", "&", "&&", "^")

    def declares_function(self, paren):
        """Whether parentheses after a name hold parameters rather than a direct initializer (a
        guess where clang would know which names are types: parameters unless a value starts)."""
        first = self.t(paren + 1)
        if first in ('""', "{", "-", "+", "!", "~", "(") or first[:1].isdigit() or first[:1] == ".":
            return False
        return first not in STARTS_VALUE

    def _entity(self, i, end, kind, path):
        units, k, function = self._head(i, end)
        t = self.t
        tokens = [t(u) for u in units]
        if function:
            return self.after_function(k, end)
        if "enum" in tokens and t(k) in ("{", ":", ";"):
            return self.statement_end(k, end)
        key = next((n for n, w in enumerate(tokens) if w in ("class", "struct", "union")), None)
        if key is not None and t(k) in ("{", ":"):
            while k < end and t(k) not in ("{", ";"):
                k = self.after_angles(k) if t(k) == "<" else self.after(k)
            if t(k) != "{":
                return k + 1
            self._scope(k + 1, self.pair[k], "class", path)
            # Variables of the type just defined: constexpr struct { ... } NAME{...};
            declarator, k, _ = self._head(self.pair[k] + 1, end)
            return self._declarators(units[:key], k, end, kind, path, self.split(declarator, typed=False))
        split = self.split(units, typed=True)
        if split is None:
            return self.statement_end(k, end)
        return self._declarators(units[:split[0]], k, end, kind, path, split)

    def after_function(self, k, end):
        """The index after a function whose head ends at k: its `;`, or its body (with a
        constructor's member initializers and a function-try-block's handlers)."""
        t = self.t
        if t(k) == ":":
            k += 1
            while k < end:
                while k < end and t(k) not in ("(", "{", ";"):
                    k = self.after_angles(k) if t(k) == "<" else k + 1
                k = self.after(k)
                if t(k) == "...":
                    k += 1
                if t(k) != ",":
                    break
                k += 1
        if t(k) != "{":
            return self.statement_end(k, end)
        k = self.after(k)
        while t(k) == "catch":
            k = self.after(self.after(k + 1))
        return k

    def _declarators(self, specifiers, k, end, kind, path, split=None):
        """Reads a declaration's declarators from k, its first already `split` when given, and
        records the constants among them; the index after the declaration."""
        t = self.t
        words = {t(u) for u in specifiers}
        if words & {"friend", "typedef", "using"}:
            return self.statement_end(k, end)
        flags = {w for w in ("static", "constexpr", "const", "extern") if w in words}
        while True:
            if split:
                self.record(split, flags, kind, path)
            # The initializer or bit-field width, up to the next declarator.
            while k < end and t(k) != ";":
                if t(k) == "," and self.starts_declarator(k + 1):
                    break
                k = self.after(k)
            if t(k) != "," or k >= end:
                return k + 1
            units, k, _ = self._head(k + 1, end)
            split = self.split(units, typed=False)

    def starts_declarator(self, k):
        while self.t(k) in POINTER:
            k += 1
        return self.word(k) and self.t(k + 1) in ("=", "{", "[", ",", ";", "(", ":")

    def split(self, units, typed):
        """(where the declarator starts in units, its pointer tokens, the name's index, whether
        the name is qualified) for a variable's units (`typed`: with its type), or None when they
        declare no variable."""
        t = self.t
        n = len(units)
        while n and t(units[n - 1]) == "[":
            n -= 1
        if n and t(units[n - 1]) == "(":
            if n >= 2 and t(units[n - 2]) == "(":
                n -= 1  # a function pointer's parameters
            group = units[n - 1]
            if not self.is_declarator_group(group):
                return None
            inner = []
            k = group + 1
            while k < self.pair[group]:
                inner.append(k)
                k = self.after(k)
            split = self.split(inner, typed=False)
            return None if split is None else (n - 1, *split[1:])
        if n >= 2 and t(units[n - 1]) == "<":
            n -= 1  # a variable template's specialization
        if not n or not self.word(units[n - 1]):
            return None
        name = units[n - 1]
        qualified = n >= 2 and t(units[n - 2]) == "::"
        start = n - 1
        while start and t(units[start - 1]) in POINTER:
            start -= 1
        if typed and start == 0 and not qualified:
            return None  # no type: a macro's use, or a constructor's
        return (start, [t(u) for u in units[start:n - 1]], name, qualified)

    def record(self, split, flags, kind, path):
        _, pointer, name, qualified = split
        if qualified:
            return  # defines a name declared (and checked) where it was declared
        if "&" in pointer or "&&" in pointer:
            return  # a reference is never const itself
        if "*" in pointer:
            last = len(pointer) - pointer[::-1].index("*")
            const = "constexpr" in flags or "const" in pointer[last:]
        else:
            const = bool(flags & {"constexpr", "const"}) or "const" in pointer
        if not const:
            return
        if kind == "class":
            if "static" in flags:
                self.found.append((self.offsets[name], self.tokens[name], "class constant", None))
        elif "extern" in flags:
            self.externs.add((path, self.tokens[name]))
            self.found.append((self.offsets[name], self.tokens[name], "global constant", None))
        else:
            self.found.append((self.offsets[name], self.tokens[name], "global constant", (path, self.tokens[name])))
