#!/usr/bin/env bash
# Makes the installer with `cpack -G NSIS`, signed with a throw-away code-signing
# certificate made here (its CA in FOLDER/ca.pem), and checks it as a package:
#   - a 64-bit (x86-64) Windows program, named for the version;
#   - the installer, both programs and the launcher in it (Desinstalar.exe and
#     desinstalador.exe) carry a signature that osslsigncode verifies against the CA, and
#     makensis asked for the uninstaller's too;
#   - the password was never on a command line (osslsigncode's arguments are kept);
#   - a certificate with a wrong password stops the installation, signing nothing.
# The installer is left in FOLDER/package for the tests that install it under Wine.
#   make_installer.sh BUILD_DIR FOLDER VERSION
set -euo pipefail

build_dir="$1"
folder="$2"
version="$3"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$folder"
mkdir -p "$folder/certificate" "$folder/bin"
cd "$folder/certificate"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ../ca.pem -days 2 \
    -subj "/CN=AC de Teste do Instalador" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=ZORVEL Teste/O=ZORVEL" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ../ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
    -extfile signer.ext 2>/dev/null
# Blanks, accents and a quote: a password the shell would mangle on a command line.
password='Assinatura "de teste" çã'
GV_EXPORT_PASSWORD="$password" openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ../ca.pem \
    -out signer.pfx -passout env:GV_EXPORT_PASSWORD
cd "$folder"

# osslsigncode as the build finds it, keeping each command line it is given.
cat >bin/osslsigncode <<WRAPPER
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$folder/osslsigncode-arguments"
exec "$(command -v osslsigncode)" "\$@"
WRAPPER
chmod +x bin/osslsigncode
export PATH="$folder/bin:$PATH"

# --- a certificate it cannot open: nothing is installed as if signed ---------------------
status=0
GV_CODESIGN_PFX="$folder/certificate/signer.pfx" GV_CODESIGN_PASSWORD="not the password" \
    cmake --install "$build_dir" --prefix "$folder/wrong-password" >wrong-password.log 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "cmake --install succeeded with a wrong certificate password"
grep -q "could not be signed" wrong-password.log || fail "the failure does not say why: $(cat wrong-password.log)"
rm -rf "$folder/wrong-password"
: >osslsigncode-arguments

# --- the installer, signed --------------------------------------------------------------
GV_CODESIGN_PFX="$folder/certificate/signer.pfx" GV_CODESIGN_PASSWORD="$password" \
    cpack --config "$build_dir/CPackConfig.cmake" -G NSIS -B "$folder/package" >cpack.log 2>&1 ||
    fail "cpack -G NSIS failed: $(tail -n 30 cpack.log)"
installer="$folder/package/gerador-vinculacao-$version-setup-x64.exe"
[ -s "$installer" ] || fail "no $(basename "$installer"): $(ls "$folder/package")"

# The PE header's machine: x86-64, which a Windows without 32-bit support starts.
machine="$(perl -e 'open my $f, "<:raw", $ARGV[0] or die; local $/; my $d = <$f>;
    my $pe = unpack("V", substr($d, 0x3C, 4)); die "no PE\n" unless substr($d, $pe, 4) eq "PE\0\0";
    printf "%04x", unpack("v", substr($d, $pe + 4, 2))' "$installer")"
[ "$machine" = 8664 ] || fail "the installer is for machine $machine, not x86-64 (8664)"

staged="$(find "$folder/package/_CPack_Packages" -maxdepth 4 -name gerador-vinculacao.exe -path '*/NSIS/*' | head -n 1)"
[ -n "$staged" ] || fail "the programs cpack packed are not to be found"
for file in "$installer" "$staged" "$(dirname "$staged")/gerador-vinculacao-cli.exe" \
    "$(dirname "$staged")/Desinstalar.exe" "$(dirname "$staged")/desinstalador.exe"; do
    osslsigncode verify -CAfile "$folder/ca.pem" -in "$file" >verify.log 2>&1 ||
        fail "$(basename "$file") bears no signature the CA verifies: $(cat verify.log)"
done
# The two programs, the launcher (signed once, then staged under its second name), the
# uninstaller and the installer.
signings="$(grep -c '^sign ' osslsigncode-arguments || true)"
[ "$signings" -eq 5 ] || fail "osslsigncode signed $signings files, not 5: $(cat osslsigncode-arguments)"
! grep -qF "$password" osslsigncode-arguments || fail "the password was on osslsigncode's command line"
grep -q -- "-readpass" osslsigncode-arguments || fail "osslsigncode was not given the password to read"
echo "installer: $installer"
echo "1 passed, 0 failed"
