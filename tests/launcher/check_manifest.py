#!/usr/bin/env python3
"""Checks application manifests against the documented schema: namespaces,
element names and where they may stand, and the values Windows accepts.
Windows refuses to start a program whose manifest it cannot validate.

  check_manifest.py MANIFEST...   exit 0 when every manifest passes
Each manifest is also checked with a few known faults put in, each of which
must be found, so the check itself cannot quietly pass everything.
"""
import re
import sys
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V2 = "urn:schemas-microsoft-com:asm.v2"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
EXECUTION_LEVELS = {"asInvoker", "highestAvailable", "requireAdministrator"}
ARCHITECTURES = {"x86", "amd64", "arm64", "ia64", "msil", "*"}


def tag(ns, name):
    return "{%s}%s" % (ns, name)


def check_identity(element, where, problems):
    if element.get("type") != "win32":
        problems.append(f"{where}: type must be win32")
    if not element.get("name"):
        problems.append(f"{where}: name missing")
    if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", element.get("version", "")):
        problems.append(f"{where}: version must have four numbers")
    arch = element.get("processorArchitecture")
    if arch is not None and arch not in ARCHITECTURES:
        problems.append(f"{where}: processorArchitecture {arch!r}")


def check_trust(trust, problems):
    ns = trust.tag[1:].split("}")[0]
    levels = trust.findall("./{0}security/{0}requestedPrivileges/{0}requestedExecutionLevel".format(
        "{%s}" % ns))
    if len(levels) != 1 or len(list(trust.iter())) != 4:
        problems.append("trustInfo needs security/requestedPrivileges/requestedExecutionLevel "
                        "and nothing else")
    for level in levels:
        if level.get("level") not in EXECUTION_LEVELS:
            problems.append(f"requestedExecutionLevel level {level.get('level')!r}")
        if level.get("uiAccess", "false") not in ("true", "false"):
            problems.append(f"requestedExecutionLevel uiAccess {level.get('uiAccess')!r}")


def check_application(application, problems):
    for settings in application:
        if settings.tag != tag(ASM_V3, "windowsSettings"):
            problems.append(f"application: unexpected {settings.tag}")
            continue
        for setting in settings:
            if setting.tag == tag(SMI_2005, "dpiAware"):
                if setting.text not in ("true", "false", "true/pm", "per monitor"):
                    problems.append(f"dpiAware {setting.text!r}")
            elif not setting.tag.startswith("{%s}" % SMI_2016):
                problems.append(f"windowsSettings: unexpected {setting.tag}")


def check_compatibility(compatibility, problems):
    for application in compatibility:
        if application.tag != tag(COMPAT, "application"):
            problems.append(f"compatibility: unexpected {application.tag}")
            continue
        for os_entry in application:
            if os_entry.tag == tag(COMPAT, "supportedOS"):
                if os_entry.get("Id") not in SUPPORTED_OS:
                    problems.append(f"supportedOS Id {os_entry.get('Id')!r}")
            elif os_entry.tag != tag(COMPAT, "maxversiontested"):
                problems.append(f"compatibility/application: unexpected {os_entry.tag}")


def problems_of(text):
    problems = []
    try:
        root = ET.fromstring(text.encode("utf-8"))
    except ET.ParseError as error:
        return [f"not well-formed: {error}"]
    if root.tag != tag(ASM_V1, "assembly") or root.get("manifestVersion") != "1.0":
        problems.append("root must be asm.v1 assembly with manifestVersion 1.0")
    identities = 0
    for child in root:
        if child.tag == tag(ASM_V1, "assemblyIdentity"):
            identities += 1
            check_identity(child, "assemblyIdentity", problems)
        elif child.tag == tag(ASM_V1, "description"):
            pass
        elif child.tag == tag(ASM_V1, "dependency"):
            for dependent in child:
                if dependent.tag != tag(ASM_V1, "dependentAssembly"):
                    problems.append(f"dependency: unexpected {dependent.tag}")
                    continue
                for identity in dependent:
                    if identity.tag != tag(ASM_V1, "assemblyIdentity"):
                        problems.append(f"dependentAssembly: unexpected {identity.tag}")
                    else:
                        check_identity(identity, "dependentAssembly/assemblyIdentity", problems)
        elif child.tag == tag(ASM_V1, "file"):
            if not child.get("name"):
                problems.append("file: name missing")
        elif child.tag in (tag(ASM_V2, "trustInfo"), tag(ASM_V3, "trustInfo")):
            check_trust(child, problems)
        elif child.tag == tag(ASM_V3, "application"):
            check_application(child, problems)
        elif child.tag == tag(COMPAT, "compatibility"):
            check_compatibility(child, problems)
        else:
            problems.append(f"assembly: unexpected {child.tag}")
    if identities != 1:
        problems.append("assembly needs exactly one assemblyIdentity")
    return problems


# Faults the check must find, as (what, text -> faulty text).
KNOWN_FAULTS = [
    ("misspelt execution level", lambda t: t.replace('"asInvoker"', '"AsInvoker"')),
    ("file inside compatibility",
     lambda t: t.replace("</compatibility>", '<file name="x.dll"/></compatibility>')),
    ("trustInfo without namespace",
     lambda t: t.replace('<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">', "<trustInfo>")),
    ("unknown supportedOS", lambda t: t.replace("{8e0f7a12-", "{8e0f7a13-")),
    ("not well-formed", lambda t: t.replace("</assembly>", "")),
]


def main():
    failed = False
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for problem in problems_of(text):
            print(f"{path}: {problem}")
            failed = True
        for what, fault in KNOWN_FAULTS:
            faulty = fault(text)
            if faulty == text or not problems_of(faulty):
                print(f"{path}: the check misses a known fault: {what}")
                failed = True
    if not sys.argv[1:]:
        print(__doc__)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
