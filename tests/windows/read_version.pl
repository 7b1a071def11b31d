#!/usr/bin/perl
# Reads the version resource of a Windows program, printing UTF-8 lines: "file_version=A.B.C.D"
# and "product_version=A.B.C.D" (the fixed numbers), "translation=LLLL CCCC" (language and
# code page, in hexadecimal) and "KEY=VALUE" for each text of it (CompanyName, ...).
# Fails when the program has none.
#   read_version.pl PROGRAM.exe
use strict;
use warnings;
use Encode qw(decode encode);

my $path = shift or die "usage: read_version.pl PROGRAM.exe\n";
open my $file, '<:raw', $path or die "$path: $!\n";
my $data = do { local $/; <$file> };
close $file;

my $start = index($data, encode('UTF-16LE', "VS_VERSION_INFO\0"));
die "$path has no version resource\n" if $start < 6;
$start -= 6;
sub aligned { my ($at) = @_; $start + (($at - $start + 3) & ~3) }

binmode STDOUT, ':encoding(UTF-8)';
# One block (wLength, wValueLength, wType, key, value, children) at $at, then its children.
sub block {
    my ($at, $path) = @_;
    my ($length, $value_length, $type) = unpack 'v3', substr($data, $at, 6);
    my $key_end = $at + 6;
    $key_end += 2 while substr($data, $key_end, 2) ne "\0\0";
    my $key = decode('UTF-16LE', substr($data, $at + 6, $key_end - $at - 6));
    my $value_at = aligned($key_end + 2);
    my $value_bytes = $type == 1 ? 2 * $value_length : $value_length;
    my $value = substr($data, $value_at, $value_bytes);
    if ($key eq 'VS_VERSION_INFO') {
        my @fixed = unpack 'V13', $value;
        die "$path: bad fixed version information\n" unless $fixed[0] == 0xFEEF04BD;
        printf "file_version=%d.%d.%d.%d\n", $fixed[2] >> 16, $fixed[2] & 0xFFFF, $fixed[3] >> 16, $fixed[3] & 0xFFFF;
        printf "product_version=%d.%d.%d.%d\n", $fixed[4] >> 16, $fixed[4] & 0xFFFF, $fixed[5] >> 16, $fixed[5] & 0xFFFF;
    } elsif ($path =~ m{^/VS_VERSION_INFO/StringFileInfo/[^/]+$}) {
        (my $text = decode('UTF-16LE', $value)) =~ s/\0+\z//;
        print "$key=$text\n";
    } elsif ($key eq 'Translation') {
        my ($language, $code_page) = unpack 'v2', $value;
        printf "translation=%04x %04x\n", $language, $code_page;
    }
    my $child = aligned($value_at + $value_bytes);
    while ($child < $at + $length) {
        my $child_length = unpack 'v', substr($data, $child, 2);
        last if $child_length == 0;
        block($child, "$path/$key");
        $child = aligned($child + $child_length);
    }
}
block($start, '');
