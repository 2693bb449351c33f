const Base = 40; Name = 'n';
var g: Integer; s: String;
procedure Twice(var x: Integer); begin x := x * 2 end;
function Fact(n: Integer): Integer; begin if n <= 1 then Fact := 1 else Fact := n * Fact(n - 1) end;
function T: Boolean;
var i, j: Integer; c: Cardinal; w: Word;
begin
  for i := 1 to 5 do j := j + i;
  i := 0; while i < 10 do begin i := i + 3; if i = 6 then continue; end;
  repeat Inc(i) until i > 20;
  case j of 1: s := 'one'; 2, 15: s := 'x' + #13#10'y'; 20..30: ; else s := Format('%d %s %x', [j, s, $FF]) end;
  Twice(j); c := $FFFFFFFF; w := 70000;
  s := UpperCase(Copy(Trim(' abc '), 1, 2)) + IntToHex(c, 8) + IntToStr(StrToIntDef('12', 0) + StrToInt('$10'));
  Result := (Pos('A', s) = 1) and (Length(s) > 3) and (Ord(Chr(65)) = 65) and not (Fact(5) <> 120);
  { comment } (* another *) // last
end;
begin g := Base end.
