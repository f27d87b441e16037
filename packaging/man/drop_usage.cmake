# help2man keeps a lower-case "usage:" paragraph in DESCRIPTION; the page's
# SYNOPSIS already shows it. Drops the "usage:" line, the alternative forms
# help2man set below it (.IP lines) and the paragraph break that ends them.
file(READ "${PAGE}" text)
string(REGEX REPLACE "\n(usage: [^\n]*\n)(\\.IP\n[^\n]*\n)*(\\.PP\n)?" "\n" text "${text}")
file(WRITE "${PAGE}" "${text}")
