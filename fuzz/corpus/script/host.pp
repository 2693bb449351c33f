function Setup: Boolean; begin DriverName := 'X'; DriverType := 9; Result := True end;
function Valid: Boolean; var v: Integer; begin Result := Data.ReadByte(1, v) and (v = 7); ShowMessage('v'); SDXScript.ShowMessage(IntToStr(v)) end;
function Process: Boolean; var v, i: Integer; begin for i := 0 to 100 do if Data.ReadByte(i, v) then FFilesize := FFilesize + Cardinal(v); Result := True end;
