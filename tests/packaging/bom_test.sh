#!/usr/bin/env bash
# scripts/release-bom against a small list of components: the SPDX file parses, describes the
# package file by its checksum, names every component with its version, source and licence, ties
# each to ruvo as contained or as a dependency, carries the text of every LicenseRef, and comes out
# byte for byte the same twice; the notices carry every contained component's licence text and
# nothing of a dependency, in CRLF lines for Windows and LF lines otherwise.
#
#   tests/packaging/bom_test.sh
set -euo pipefail
bom="$(cd "$(dirname "$0")/../../scripts" && pwd)/release-bom"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export SOURCE_DATE_EPOCH=1765843200

echo "the package" >pkg.zip
echo "curl licence text" >curl.COPYING
echo "first runtime text" >rt1
echo "second runtime text" >rt2
{
  printf 'main\truvo\t2.1\t\t\tApache-2.0\tLICENSE\truvo.exe\n'
  printf 'inside\tcurl\t7.88.1-10+deb12u15\tcurl\t7.88.1-10+deb12u15\tcurl\tcurl.COPYING\tlinked\n'
  printf 'inside\tmingw-w64-runtime\t10.0.0-3\tmingw-w64\t10.0.0-3\tLicenseRef-mingw-w64-runtime\trt1|rt2\t\n'
  printf 'depends\tlibcurl4\t\t\t\t\t\tDepends: libcurl4 (>= 7.88.1)\n'
} >components.tsv

"$bom" sbom pkg.zip a.spdx.json <components.tsv
"$bom" sbom pkg.zip b.spdx.json <components.tsv
"$bom" notices notices.txt --windows <components.tsv
"$bom" notices notices-unix.txt <components.tsv
cmp a.spdx.json b.spdx.json

python3 - "$(sha256sum pkg.zip | cut -c1-64)" <<'PY'
import json, sys
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)
doc = json.load(open("a.spdx.json"))
check(doc["spdxVersion"] == "SPDX-2.3", "spdxVersion")
check(doc["creationInfo"]["created"] == "2025-12-16T00:00:00Z", "created is not SOURCE_DATE_EPOCH")
packages = {p["name"]: p for p in doc["packages"]}
check(sorted(packages) == ["curl", "libcurl4", "mingw-w64-runtime", "ruvo"], f"names {sorted(packages)}")
ruvo = packages["ruvo"]
check(ruvo["checksums"] == [{"algorithm": "SHA256", "checksumValue": sys.argv[1]}], "checksum")
check(ruvo["packageFileName"] == "pkg.zip", "packageFileName")
curl = packages["curl"]
check(curl["versionInfo"] == "7.88.1-10+deb12u15", "curl version")
check(curl["licenseDeclared"] == "curl", "curl licence")
check(curl["externalRefs"][0]["referenceLocator"] ==
      "pkg:deb/debian/curl@7.88.1-10%2Bdeb12u15?arch=source", "curl purl")
check(curl["sourceInfo"] == "built from the Debian source package curl 7.88.1-10+deb12u15",
      "curl source")
kinds = {(r["relatedSpdxElement"], r["relationshipType"]) for r in doc["relationships"]}
check(kinds == {("SPDXRef-Package-ruvo", "DESCRIBES"), ("SPDXRef-Package-curl", "CONTAINS"),
                ("SPDXRef-Package-mingw-w64-runtime", "CONTAINS"),
                ("SPDXRef-Package-libcurl4", "DEPENDS_ON")}, f"relationships {kinds}")
extracted = doc.get("hasExtractedLicensingInfos", [])
check([e["licenseId"] for e in extracted] == ["LicenseRef-mingw-w64-runtime"], "LicenseRef")
check(extracted and extracted[0]["extractedText"] == "first runtime text\n\nsecond runtime text\n",
      "LicenseRef text")
notices = open("notices.txt", newline="").read()
for text in ["curl licence text", "first runtime text", "second runtime text",
             "Debian source package: curl 7.88.1-10+deb12u15"]:
    check(text in notices, f"notices lack {text!r}")
check("libcurl4" not in notices, "notices name a dependency")
check("\r\n" in notices and "\n" not in notices.replace("\r\n", ""), "notices not in CRLF lines")
check("(LICENSE.txt)" in notices, "Windows notices do not name LICENSE.txt")
unix = open("notices-unix.txt", newline="").read()
check(unix == notices.replace("\r\n", "\n").replace("(LICENSE.txt)", "(LICENSE)"),
      "notices for Linux differ from the Windows ones in more than line ends and LICENSE")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
PY
echo "PASS"
