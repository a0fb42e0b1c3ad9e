# Writes OUT, a C++ source holding each of FILES (in DIR) as bytes, for
# SiteAssets().
set(body "#include \"web/SiteFiles.h\"\n\nnamespace qm {\nnamespace {\n")
set(list "")
set(i 0)
foreach(name IN LISTS FILES)
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR bytes "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "const char kFile${i}[] = {${hex} 0};\n")
  string(APPEND list "    {\"${name}\", {kFile${i}, ${bytes}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "const SiteAsset kAssets[] = {\n${list}};\n}  // namespace\n\n"
  "std::span<const SiteAsset> SiteAssets() { return kAssets; }\n\n}  // namespace qm\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
