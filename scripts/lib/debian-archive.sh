# Debian's archive as this machine's apt reaches it, for the scripts that make Debian roots with
# mmdebstrap: source this file.
#
#   debian_archive SUITE
#       sets DEBIAN_ARCHIVE_SOURCES to one "deb URI SUITE COMPONENT..." line per archive (the suite
#       and its -updates and -security parts) that this machine's apt names, and
#       DEBIAN_ARCHIVE_APTOPTS to mmdebstrap's --aptopt options for the settings of this
#       machine's apt that reaching them may need (proxies, date checks). Runs `apt-get update`
#       once when apt knows no such archive yet; fails, saying so, when it still knows none.

debian_archive_lines() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 'Origin: Debian' \
    | awk -v suite="$1" '$2 == suite || index($2, suite "-") == 1' | sort -u \
    | awk '{ key = $1 " " $2; if (!(key in parts)) order[++n] = key; parts[key] = parts[key] " " $3 }
           END { for (i = 1; i <= n; i++) print "deb " order[i] parts[order[i]] }'
}

debian_archive() {
  local suite=$1 sources option
  sources=$(debian_archive_lines "$suite")
  if [[ -z $sources ]]; then
    apt-get update -q >/dev/null
    sources=$(debian_archive_lines "$suite")
  fi
  if [[ -z $sources ]]; then
    echo "this machine's apt names no Debian $suite archive" >&2
    return 1
  fi
  mapfile -t DEBIAN_ARCHIVE_SOURCES <<<"$sources"
  DEBIAN_ARCHIVE_APTOPTS=()
  while IFS= read -r option; do
    [[ -n $option ]] && DEBIAN_ARCHIVE_APTOPTS+=("--aptopt=$option")
  done < <(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until|Check-Date)( |::)' || true)
}
