function T: Integer; begin Result := ((((1+2)*3) div 0)) end;
