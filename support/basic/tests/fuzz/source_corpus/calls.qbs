Function F(ByVal n As Long) As Long
  If n < 2 Then F = 1 Else F = n * F(n - 1)
End Function
Sub Main
  Do While x < 10
    x = x + F(3)
  Loop
  Set t = Session.Transfer
  r = t.Send("y")
  e = error & telvaneVersion
End Sub
