# Writes Contents/_CodeSignature/SHA256SUMS for the bundle BUNDLE: every other regular
# file with its SHA-256, relative to the bundle, in sha256sum's format.
file(GLOB_RECURSE files RELATIVE ${BUNDLE} ${BUNDLE}/Contents/*)
list(REMOVE_ITEM files Contents/_CodeSignature/SHA256SUMS)
list(SORT files)
set(sums "")
foreach(f ${files})
  file(SHA256 ${BUNDLE}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(MAKE_DIRECTORY ${BUNDLE}/Contents/_CodeSignature)
file(WRITE ${BUNDLE}/Contents/_CodeSignature/SHA256SUMS "${sums}")
