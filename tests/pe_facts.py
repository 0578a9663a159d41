"""Prints what a user's Windows shows of an .exe: the version strings of
Properties > Details, whether the manifest lets it use long paths, and
whether symbols or debugging sections were left in it."""
import re
import sys

import pefile

pe = pefile.PE(sys.argv[1])
strings = {}
for info in getattr(pe, "FileInfo", []):
    for block in info:
        if block.Key == b"StringFileInfo":
            for table in block.StringTable:
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
for key in ("FileVersion", "ProductVersion", "ProductName", "OriginalFilename"):
    print(f"{key}={strings.get(key, '')}")

manifest = b""
resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
for kind in resources:
    if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                manifest = pe.get_data(data.OffsetToData, data.Size)
found = re.search(rb"<longPathAware[^>]*>\s*(\w+)\s*</longPathAware>", manifest)
print(f"longPathAware={found.group(1).decode() if found else ''}")
print(f"symbols={pe.FILE_HEADER.NumberOfSymbols}")
# The program is one file: it may load nothing but Windows' own libraries.
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll",
               "ws2_32.dll", "ole32.dll", "crypt32.dll", "userenv.dll"}
imports = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
print(f"libraries beside it={','.join(sorted(set(imports) - SYSTEM_DLLS))}")


def section_name(section):
    """A name longer than eight bytes is "/N": offset N into the string table
    that follows the symbol table."""
    name = section.Name.rstrip(b"\0")
    if not name.startswith(b"/"):
        return name
    table = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    start = table + int(name[1:])
    data = pe.__data__
    return data[start:data.find(b"\0", start)]


debug = [s for s in pe.sections if section_name(s).startswith(b".debug")]
print(f"debug sections={len(debug)}")
