#!/usr/bin/env bash
# Makes the certificates that the Windows build signs under Wine, with the Linux openssl
# tool, and the binding code that Linux makes for each, byte for byte, into FOLDER:
#   make_linux_codes.sh FOLDER
# FOLDER/<case>/ holds "certificate" (the certificate's path inside FOLDER, as UTF-8),
# "password" (UTF-8, no line end) and either "code" (the Base64 code, no line end) or
# "failure" (the program must report a wrong password). Every code is checked with the
# certificate's public key before it is kept. The pair is 12345678000195 + 11222333000181.
set -euo pipefail

folder="$1"
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

message="$work/message"
printf '%s' 1234567800019511222333000181 >"$message"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -subj "/CN=Software House de Teste" -days 365 2>/dev/null
openssl x509 -in "$work/cert.pem" -pubkey -noout >"$work/public.pem"
openssl dgst -sha256 -sign "$work/key.pem" -out "$work/signature" "$message"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/signature" "$message" >/dev/null
linux_code="$(openssl base64 -A -in "$work/signature")"

# CASE PATH PASSWORD [PKCS12 OPTIONS...]: a certificate exported with PASSWORD, and its code.
certificate_case() {
    local name="$1" path="$2" password="$3"
    shift 3
    mkdir -p "$name" "$(dirname "$path")"
    GV_EXPORT_PASSWORD="$password" openssl pkcs12 -export "$@" -inkey "$work/key.pem" -in "$work/cert.pem" \
        -out "$path" -passout env:GV_EXPORT_PASSWORD
    printf '%s' "$path" >"$name/certificate"
    printf '%s' "$password" >"$name/password"
    printf '%s' "$linux_code" >"$name/code"
}

certificate_case modern "certificados/empresa.p12" "senha"
certificate_case legacy "certificados/legado.pfx" "senha" -legacy
certificate_case accented-password "certificados/acentos.p12" "Ação Ímpar çñ"
certificate_case legacy-accented-password "certificados/legado-acentos.pfx" "Senha Pública é" -legacy
certificate_case blanks-and-ampersand "Meus Certificados & Cia/empresa & filhos 100%.pfx" "senha"
certificate_case accented-path "Certificação Digital/empresa ação.p12" "senha"

# A wrong password must come out as a failure, whatever the shell's exit status says.
certificate_case wrong-password "certificados/outra-senha.p12" "a senha certa"
printf '%s' "uma senha errada" >wrong-password/password
rm wrong-password/code
touch wrong-password/failure
