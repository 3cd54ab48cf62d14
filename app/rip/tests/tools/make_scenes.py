# Writes the scenes of tests/data (RIPscrip command lines); their goldens come from the test
# run with TELVANE_UPDATE_GOLDENS=1, looked at before they are committed.
import os
import sys
D=sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
def b(v,w=2):
    s=''
    for i in range(w): s='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'[v%36]+s; v//=36
    return s
def cmd(*parts): return ''.join(parts)
def scene(name, cmds):
    text=''.join('!|'+c+'\r\n' for c in cmds)
    open(os.path.join(D,name+'.rip'),'w',newline='').write(text)
P=lambda *a: ''.join(b(x) for x in a)
# lines: styles 0-4 thin and thick, XOR
c=[]
y=10
for th in (1,3):
    for st in range(5):
        c.append('='+b(st)+b(0xF0F0 if st==4 else 0,4)+b(th))
        c.append('c'+b(15 if th==1 else 14))
        c.append('L'+P(10,y,300,y))
        c.append('L'+P(320+st*20,10,330+st*20+(th-1)*20,150))
        y+=12
c.append('='+b(0)+b(0,4)+b(1))
c.append('c0C'); c.append('B'+P(20,200,200,260)) if False else None
c.append('S'+b(1)+b(4)); c.append('B'+P(20,200,200,260))
c.append('W01'); c.append('c0F')
for i in range(10): c.append('L'+P(10,190+i*8,230,270-i*8))
c.append('W00'); c.append('c0A'); c.append('L'+P(400,200,600,340)); c.append('L'+P(400,340,600,200))
c.append('X'+P(620,10)); c.append('X'+P(622,10))
scene('lines',[x for x in c if x])
# shapes: 12 patterns and a user one, rectangles, circles, ovals
c=[]
for i in range(12):
    x=10+(i%6)*105; y=10+(i//6)*60
    c.append('S'+b(i)+b(1+i%15)); c.append('B'+P(x,y,x+95,y+50)); c.append('c0F'); c.append('R'+P(x,y,x+95,y+50))
c.append('s'+''.join(b(v) for v in (0x18,0x3C,0x7E,0xFF,0xFF,0x7E,0x3C,0x18))+b(13)); c.append('B'+P(10,130,110,180))
c.append('c0E'); c.append('C'+P(200,200,40))
c.append('c0B'); c.append('O'+P(320,200,0,360,60,30))
c.append('S'+b(9)+b(12)); c.append('c0F'); c.append('o'+P(470,200,50,35))
c.append('=000001'.replace('000001','00'+b(0,4)+b(3))); c.append('c0A'); c.append('C'+P(580,200,35))
c.append('=00'+b(0,4)+b(1))
c.append('S'+b(11)+b(10)); c.append('o'+P(100,290,80,40))
scene('shapes',c)
# arcs, pies, Bezier
c=[]
c.append('c0F'); c.append('A'+P(80,80,0,90,60)); c.append('A'+P(220,80,45,300,60))
c.append('S'+b(1)+b(4)); c.append('c0E'); c.append('I'+P(360,80,30,120,60))
c.append('S'+b(8)+b(2)); c.append('i'+P(520,80,200,340,80,50))
c.append('c0B'); c.append('V'+P(80,240,90,270,60,40))
c.append('c0D'); c.append('Z'+P(150,300,200,150,350,350,450,180)+b(20))
c.append('c0C'); c.append('Z'+P(460,300,470,200,600,340,620,250)+b(1))
c.append('=00'+b(0,4)+b(3)); c.append('c0A'); c.append('A'+P(560,250,0,180,40))
scene('arcs',c)
# polygons and flood fill in a viewport
c=[]
c.append('c07'); c.append('R'+P(99,49,401,301))
c.append('v'+P(100,50,400,300))
pts=[(20,20),(120,40),(90,150),(30,110)]
c.append('S'+b(1)+b(2)); c.append('c0F'); c.append('p'+b(len(pts))+''.join(P(x,y) for x,y in pts))
pts2=[(150,20),(280,20),(160,130),(280,130)]
c.append('S'+b(7)+b(5)); c.append('c0E'); c.append('p'+b(len(pts2))+''.join(P(x,y) for x,y in pts2))
c.append('c0B'); c.append('P'+b(3)+P(20,170,100,240,10,240))
c.append('c0C'); c.append('l'+b(4)+P(150,170,200,240,250,170,290,240))
c.append('S'+b(1)+b(9)); c.append('c0F'); c.append('I'+P(230,200,200,340,40))
c.append('c0D'); c.append('R'+P(120,160,140,180)); c.append('S'+b(9)+b(6)); c.append('F'+P(130,170,13))
c.append('S'+b(1)+b(3)); c.append('F'+P(60,70,15))
scene('polygons',c)
# copy region
c=[]
c.append('S'+b(1)+b(4)); c.append('B'+P(3,10,17,30)); c.append('S'+b(1)+b(2)); c.append('B'+P(20,10,40,30))
c.append('c0F'); c.append('L'+P(0,10,60,30))
c.append('1G'+P(3,10,17,30)+'00'+b(100))
c.append('1G'+P(16,5,70,40)+'00'+b(200))
scene('copy',c)
# text block, justified
c=[]
c.append('c0F'); c.append('R'+P(100,100,300,200))
c.append('1T'+P(100,100,300,200)+'00')
c.append('1t0Plain line of text')
c.append('1t1Justified words fill it')
c.append('1t1A B C')
c.append('Y'+P(3,0,1,0)); c.append('1t1Sans is justified too')
c.append('1E')
scene('textblock',c)
# palette
c=[]
for i in range(16):
    c.append('S'+b(1)+b(i)); c.append('B'+P(i*40,0,i*40+39,100))
c.append('Q'+''.join(b(v) for v in (0,9,18,27,36,45,54,63,7,14,21,28,35,42,49,56)))
c.append('a'+b(3)+b(20))
scene('palette',c)
# fonts 0-10, both directions
c=[]
y=4
for f in range(11):
    size = 1 if f==0 else (2 if f not in (2,) else 4)
    if f in (9,10): size=1
    c.append('c'+b(15 if f%2==0 else 14)); c.append('Y'+P(f,0,size,0)); c.append('@'+P(4,y)+'Font %d AaBbQq 0123' % f)
    y += 10 + (8*size if f==0 else [0,29,9,29,29,34,29,29,29,53,48][f]*{1:3,2:2,4:4}[size]//{1:5,2:3,4:4}[size])
c.append('c0B'); c.append('Y'+P(0,1,2,0)); c.append('@'+P(470,10)+'Up 0')
c.append('c0A'); c.append('Y'+P(3,1,2,0)); c.append('@'+P(520,10)+'Sans up')
c.append('c0D'); c.append('Y'+P(1,1,1,0)); c.append('@'+P(580,10)+'Trip up')
c.append('c0C'); c.append('Y'+P(0,0,3,0)); c.append('@'+P(470,250)+'Big')
scene('fonts',c)
# buttons: each effect and each label place
def style(w=0,h=0,orient=2,flags=256,bevel=0,label=15,shadow=0,bright=15,dark=8,surface=7,group=0,flags2=0,underline=12,corner=9):
    return '1B'+P(w,h,orient)+b(flags,4)+P(bevel,label,shadow,bright,dark,surface,group,flags2,underline,corner)+'000000'
def button(x0,y0,x1,y1,hot,flags,text):
    return '1U'+P(x0,y0,x1,y1,hot)+b(flags,1)+'0'+text
c=[]
c.append('S'+b(1)+b(1)); c.append('B'+P(0,0,639,349))
c.append('Y'+P(0,0,1,0))
c.append(style(flags=256|1024)); c.append(button(20,20,120,50,ord('P'),0,'<>Plain<>plain'))
c.append(style(flags=256|8|1024|2048)); c.append(button(140,20,260,50,ord('C'),0,'<>Chisel<>chisel'))
c.append(style(flags=256|16|1024)); c.append(button(280,20,400,50,0,0,'<>Recessed<>rec'))
c.append(style(flags=256|512|1024,bevel=4)); c.append(button(430,24,550,50,0,0,'<>Bevel<>bevel'))
c.append(style(flags=256|32768|32|1024,shadow=0,label=14)); c.append(button(20,80,120,110,0,0,'<>Sunken<>sunk'))
c.append(style(flags=256|512|8|16|1024|2048,bevel=2,flags2=0)); c.append(button(150,80,270,112,ord('A'),0,'<>All<>all'))
c.append(style(flags=256|1024,flags2=2)); c.append(button(300,80,420,110,ord('H'),0,'<>Highlight<>hi'))
for o,(x,y) in enumerate([(40,170),(200,170),(360,170),(470,170),(40,260)]):
    c.append(style(orient=o,flags=256|512|1024,bevel=2,surface=3)); c.append(button(x,y,x+80,y+30,0,0,'<>Or%d<>o%d'%(o,o)))
c.append(style(flags=256|8|1024,flags2=8)); c.append(button(200,260,330,290,0,0,'<>Left<>l'))
c.append(style(flags=256|8|1024,flags2=16)); c.append(button(350,260,480,290,0,0,'<>Right<>r'))
c.append(style(w=60,h=25,flags=256|512|64|8|1024,bevel=3,surface=5)); c.append(button(520,250,0,0,0,0,'<>Stamp<>s'))
c.append(button(520,300,0,0,0,0,'<>Again<>again'))
scene('buttons',c)
