#!/usr/bin/perl
# Reads a Windows shortcut (.lnk, the Shell Link format) as the tests need it, printing
# UTF-8 lines "target=...", "arguments=...", "working_folder=..." and "icon=..." (those the
# file has): the target from the link information's local path (Unicode when there, else
# in Windows-1252, Wine's code page here), the rest from its string data.
#   read_shortcut.pl FILE.lnk
use strict;
use warnings;
use Encode qw(decode);

my $path = shift or die "usage: read_shortcut.pl FILE.lnk\n";
open my $file, '<:raw', $path or die "$path: $!\n";
my $data = do { local $/; <$file> };
close $file;

sub u16 { unpack 'v', substr($data, $_[0], 2) }
sub u32 { unpack 'V', substr($data, $_[0], 4) }
sub ansi_at { my ($at) = @_; my $end = index($data, "\0", $at); decode('cp1252', substr($data, $at, $end - $at)) }
sub unicode_at {
    my ($at) = @_;
    my $end = $at;
    $end += 2 while substr($data, $end, 2) ne "\0\0";
    decode('UTF-16LE', substr($data, $at, $end - $at));
}

die "$path is no shell link\n" unless length($data) >= 0x4C && u32(0) == 0x4C;
my $flags = u32(0x14);
my $at = 0x4C;
$at += 2 + u16($at) if $flags & 0x1;    # the item ID list

binmode STDOUT, ':encoding(UTF-8)';
if ($flags & 0x2) {    # the link information
    my ($size, $header) = (u32($at), u32($at + 4));
    my $info_flags = u32($at + 8);
    if ($info_flags & 0x1) {    # a local volume and path
        my $suffix = ansi_at($at + u32($at + 24));
        my $base = $header >= 0x24 ? unicode_at($at + u32($at + 28)) : ansi_at($at + u32($at + 16));
        $suffix = unicode_at($at + u32($at + 32)) if $header >= 0x24;
        print "target=$base$suffix\n";
    }
    $at += $size;
}
my $unicode = $flags & 0x80;
for my $name ([0x4, 'name'], [0x8, 'relative_path'], [0x10, 'working_folder'], [0x20, 'arguments'], [0x40, 'icon']) {
    next unless $flags & $name->[0];
    my $count = u16($at);
    $at += 2;
    my $text = $unicode ? decode('UTF-16LE', substr($data, $at, 2 * $count)) : decode('cp1252', substr($data, $at, $count));
    $at += $unicode ? 2 * $count : $count;
    $text =~ s/\0+\z//;    # Wine counts the string's terminator in its length
    print "$name->[1]=$text\n";
}
